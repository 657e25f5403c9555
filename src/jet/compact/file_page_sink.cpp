/*
 * Puts plaintext pages at their offsets in a file, encrypting a copy first when page 0's header
 * gives a nonzero key. Pages are tallied before they are written, so a repeated one is refused
 * before it touches the file.
 */
#include "jet/compact/file_page_sink.h"

#include <stdexcept>
#include <vector>

#include "jet/core/header.h"
#include "jet/core/rc4.h"

namespace jet {

void FilePageSink::write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) {
    write_pages(page_number, bytes);
}

void FilePageSink::write_pages(std::uint32_t first, std::span<const std::uint8_t> bytes) {
    std::uint32_t encoding_key;
    if (first == 0 && tally_.page_count() == 0) {
        // Held until the key is known: whoever takes a page after page 0 then reads it.
        std::lock_guard lock(file_mutex_);
        // Take throws on an empty or partial page, so first(kPageSize) below has its 4096 bytes.
        tally_.Take(first, bytes.size());
        encoding_key_ = ParseHeader(bytes.first(kPageSize)).encoding_key;
        encoding_key = encoding_key_;
    } else {
        tally_.Take(first, bytes.size());
        std::lock_guard lock(file_mutex_);
        encoding_key = encoding_key_;
    }
    // Declared out here because `bytes` may point into it until the write is done.
    std::vector<std::uint8_t> encrypted;
    if (encoding_key != 0) {
        encrypted.assign(bytes.begin(), bytes.end());
        for (std::size_t at = 0; at < encrypted.size(); at += kPageSize) {
            const std::uint32_t n = first + std::uint32_t(at / kPageSize);
            if (n != 0) Rc4ApplyPage(encoding_key, n, std::span<std::uint8_t>(encrypted).subspan(at, kPageSize));
        }
        bytes = encrypted;
    }
    // The workers' copies into the system's cache run side by side where the file allows.
    if (file_.concurrent_writes()) {
        file_.write(std::uint64_t(first) * kPageSize, bytes);
    } else {
        std::lock_guard lock(file_mutex_);
        file_.write(std::uint64_t(first) * kPageSize, bytes);
    }
    const std::size_t before = written_.fetch_add(bytes.size());
    // True when this write crosses a 16 MiB multiple: 15 MiB before plus 2 MiB gives 0 against 1.
    // fetch_add gives concurrent writers separate ranges, so one boundary triggers one call.
    if (before / kWritebackEvery != (before + bytes.size()) / kWritebackEvery) file_.start_writeback();
}

void FilePageSink::allocate(std::uint32_t pages) { file_.allocate(std::uint64_t(pages) * kPageSize); }

void FilePageSink::finish() {
    std::lock_guard lock(file_mutex_);
    // Throws on missing pages before the flush.
    tally_.Finish();
    file_.flush();
}

}  // namespace jet
