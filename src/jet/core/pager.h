// Page access: bounds-checked whole pages. A plaintext file that can be mapped is read through
// the map (the system's file cache, no copies); otherwise pages are read through a bounded
// cache, decrypting encoded databases page by page. Memory stays at the cache size whatever
// the file size.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "jet/core/file.h"
#include "jet/core/header.h"
#include "jet/core/sync.h"

namespace jet {

using PageData = std::array<std::uint8_t, kPageSize>;
// A page stays valid for as long as its holder keeps the reference, even after eviction.
using PageRef = std::shared_ptr<const PageData>;

class Pager {
public:
    static constexpr std::size_t kDefaultCachePages = 512;  // 2 MB

    // `encoding_key` 0 = plaintext. The file's trailing partial page, if any, is not a page.
    Pager(std::unique_ptr<File> file, std::uint32_t encoding_key, std::size_t cache_pages = kDefaultCachePages);

    std::uint32_t page_count() const { return page_count_; }
    // Page `number` as plaintext. Throws kCorrupt (naming `number`) past the end, kIo on a read error.
    PageRef page(std::uint32_t number) const;
    // Page 0 exactly as stored (it is masked, never encrypted).
    PageRef header_page() const { return page(0); }

    File& file() const { return *file_; }
    // Whether pages come straight from a memory map of the file (else through the cache).
    bool mapped() const { return map_ != nullptr; }

private:
    std::unique_ptr<File> file_;
    std::uint32_t key_;
    std::uint32_t page_count_;
    const std::uint8_t* map_ = nullptr;  // the whole file's pages, when mapped
    std::size_t capacity_;
    mutable Mutex mutex_;
    mutable std::list<std::pair<std::uint32_t, PageRef>> lru_;  // most recent first
    mutable std::unordered_map<std::uint32_t, decltype(lru_)::iterator> index_;
};

}  // namespace jet
