#include "page_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "jet/core/header.h"
#include "jet/write/put_bytes.h"
#include "jet/write/row_page.h"

namespace jetgen {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

PageFile::PageFile(const std::string& path, bool dry) {
    if (dry) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) Fail("cannot create " + path);
}

PageFile::~PageFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint32_t PageFile::Allocate(std::uint32_t count) {
    const std::uint32_t first = next_;
    next_ += count;
    return first;
}

void PageFile::Write(std::uint32_t number, std::span<const std::uint8_t> page) {
    if (number >= next_ || page.size() != jet::kPageSize) throw std::logic_error("write of a page not allocated");
    if (written_.size() <= number) written_.resize(next_);
    written_[number] = true;
    if (fd_ < 0) return;
    const off_t at = off_t(number) * off_t(jet::kPageSize);
    for (std::size_t done = 0; done < page.size();) {
        const ssize_t n = ::pwrite(fd_, page.data() + done, page.size() - done, at + off_t(done));
        if (n <= 0) Fail("write failed");
        done += std::size_t(n);
    }
}

void PageFile::Close() {
    written_.resize(next_);
    for (std::uint32_t p = 0; p < next_; ++p)
        if (!written_[p]) throw std::logic_error("page " + std::to_string(p) + " was allocated but never written");
    if (fd_ >= 0 && ::close(fd_) != 0) Fail("close failed");
    fd_ = -1;
}

RowStream::RowStream(PageFile& file, std::uint32_t owner, std::uint16_t flags, BeforeClose before_close)
    : file_(file), owner_(owner), flags_(flags), before_close_(std::move(before_close)) {}

RowRef RowStream::Add(std::vector<std::uint8_t> row) {
    if (!rows_.empty() && !jet::RowFits(rows_.size(), bytes_, row.size())) ClosePage();
    if (rows_.empty()) {
        if (!jet::RowFits(0, 0, row.size())) throw std::logic_error("row longer than a page");
        pages_.push_back(file_.Allocate());
    }
    bytes_ += row.size();
    rows_.push_back({std::move(row), flags_});
    return {pages_.back(), std::uint8_t(rows_.size() - 1)};
}

std::vector<RowRef> RowStream::Preview(std::span<const std::size_t> lengths) const {
    std::vector<RowRef> out;
    std::size_t rows = rows_.size(), bytes = bytes_;
    std::uint32_t page = rows ? pages_.back() : file_.next() - 1;
    std::uint32_t fresh = file_.next();
    for (std::size_t len : lengths) {
        if (rows == 0 || !jet::RowFits(rows, bytes, len)) {
            page = fresh++;
            rows = bytes = 0;
        }
        out.push_back({page, std::uint8_t(rows)});
        ++rows;
        bytes += len;
    }
    return out;
}

void RowStream::ClosePage() {
    if (rows_.empty()) return;
    const std::uint32_t number = pages_.back();
    if (before_close_) before_close_(number, rows_);
    jet::Page page{};
    page[0] = jet::data_layout::kPageType;
    page[1] = 0x01;
    jet::put::Le32(&page[jet::data_layout::kOwner], owner_);
    std::size_t end = jet::kPageSize, used = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const auto& row = rows_[r].bytes;
        end -= row.size();
        used += row.size();
        std::copy(row.begin(), row.end(), page.begin() + std::ptrdiff_t(end));
        jet::put::Le16(&page[jet::data_layout::kSlots + 2 * r], std::uint32_t(end) | rows_[r].flags);
    }
    jet::put::Le16(&page[jet::data_layout::kFreeSpace],
                   std::uint32_t(jet::kPageSize - jet::data_layout::kSlots - 2 * rows_.size() - used));
    jet::put::Le16(&page[jet::data_layout::kNumRows], std::uint32_t(rows_.size()));
    if (jet::HasRoomForFreeMap(rows_.size(), used)) with_room_.push_back(number);
    file_.Write(number, page);
    rows_.clear();
    bytes_ = 0;
}

void RowStream::Finish() { ClosePage(); }

}  // namespace jetgen
