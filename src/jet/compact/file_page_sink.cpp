#include "jet/compact/file_page_sink.h"

#include <stdexcept>

#include "jet/core/header.h"
#include "jet/core/rc4.h"

namespace jet {

void FilePageSink::write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) {
    if (finished_) throw std::logic_error("page written after finish()");
    if (bytes.size() != kPageSize) throw std::logic_error("page of wrong size");
    if (page_number != next_page_) throw std::logic_error("pages out of order");
    if (page_number == 0) encoding_key_ = ParseHeader(bytes).encoding_key;

    if (batch_.empty()) batch_first_ = page_number;
    const std::size_t at = batch_.size();
    batch_.insert(batch_.end(), bytes.begin(), bytes.end());
    if (page_number != 0 && encoding_key_ != 0)
        Rc4ApplyPage(encoding_key_, page_number, std::span<std::uint8_t>(batch_).subspan(at, kPageSize));
    ++next_page_;
    if (batch_.size() >= std::size_t(kBatchPages) * kPageSize) write_batch();
}

void FilePageSink::finish() {
    if (finished_) throw std::logic_error("finish() called twice");
    write_batch();
    file_.flush();
    finished_ = true;
}

void FilePageSink::write_batch() {
    if (batch_.empty()) return;
    file_.write(std::uint64_t(batch_first_) * kPageSize, batch_);
    batch_.clear();
}

}  // namespace jet
