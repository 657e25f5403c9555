#pragma once
// A page sink that writes the pages into a file at their places, encrypting them on the way
// when the header page carries an encoding key (each page with RC4 key LE32(key XOR page
// number); page 0 is never encrypted). Runs of pages are written with one call each; the
// file sees one write at a time unless it takes writes side by side (File::concurrent_writes).

#include <atomic>
#include <cstdint>

#include "jet/compact/page_sink.h"
#include "jet/core/file.h"
#include "jet/core/sync.h"

namespace jet {

class FilePageSink final : public PageSink {
public:
    explicit FilePageSink(File& file) : file_(file) {}

    // Throws std::logic_error when the sink contract is broken (page 0 not first, a page
    // twice, size, after finish), jet::Error from the file when it cannot be written
    // (kDiskFull when space ran out).
    void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) override;
    void write_pages(std::uint32_t first, std::span<const std::uint8_t> bytes) override;
    // The file's room taken in one go (writing 750 MB into a file that has it: 0.40-0.45 ->
    // 0.33-0.37 s, its flush included); throws jet::Error(kDiskFull) when the disk lacks it.
    void allocate(std::uint32_t pages) override;
    // Flushes the file to disk; throws std::logic_error unless every page up to the last came.
    void finish() override;

    std::uint32_t page_count() const { return tally_.page_count(); }
    bool finished() const { return tally_.finished(); }

private:
    File& file_;
    PageTally tally_;
    Mutex file_mutex_;
    std::uint32_t encoding_key_ = 0;  // set with page 0, before any other page is taken
    // The disk is set to work each time so many more bytes were written, not only at the flush.
    static constexpr std::size_t kWritebackEvery = std::size_t{16} << 20;
    std::atomic<std::size_t> written_{0};
};

}  // namespace jet
