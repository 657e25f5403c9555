#include "jet/core/pager.h"

#include <limits>

#include "jet/core/error.h"
#include "jet/core/rc4.h"

namespace jet {

Pager::Pager(std::unique_ptr<File> file, std::uint32_t encoding_key, std::size_t cache_pages)
    : file_(std::move(file)), key_(encoding_key), capacity_(cache_pages ? cache_pages : 1) {
    const std::uint64_t pages = file_->size() / kPageSize;
    // Page numbers are 24-bit in row pointers; a larger file is not a Jet 4 database.
    if (pages > (1u << 24)) throw Error(ErrorCode::kCorrupt, "file too large for a Jet 4 database");
    page_count_ = std::uint32_t(pages);
    if (key_ == 0 && pages > 0) map_ = file_->map(pages * kPageSize);
}

PageRef Pager::page(std::uint32_t number) const {
    if (number >= page_count_)
        throw Error(ErrorCode::kCorrupt,
                    "reference to page " + std::to_string(number) + " past the end of the file (" +
                        std::to_string(page_count_) + " pages)",
                    number, 0);
    if (map_) {
        // A page of zeros stands where the file was cut; what was read of it is not trusted.
        if (file_->cut_short()) throw Error(ErrorCode::kIo, "the file was cut short while it was read");
        // Not owned: the map lives as long as the pager.
        return PageRef(PageRef(), reinterpret_cast<const PageData*>(map_ + std::size_t(number) * kPageSize));
    }
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(number); it != index_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    auto data = std::make_shared<PageData>();
    const std::size_t got = file_->read(std::uint64_t(number) * kPageSize, *data);
    if (got != kPageSize) throw Error(ErrorCode::kIo, "short read of page " + std::to_string(number));
    if (key_ != 0 && number != 0) Rc4ApplyPage(key_, number, *data);
    lru_.emplace_front(number, data);
    index_[number] = lru_.begin();
    if (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
    return data;
}

}  // namespace jet
