#pragma once
// A page sink that writes the pages into a file, encrypting them on the way when the header
// page carries an encoding key (each page with RC4 key LE32(key XOR page number); page 0 is
// never encrypted). Pages are gathered into batches so the file sees few, large writes.

#include <cstdint>
#include <vector>

#include "jet/compact/page_sink.h"
#include "jet/core/file.h"

namespace jet {

class FilePageSink final : public PageSink {
public:
    explicit FilePageSink(File& file) : file_(file) {}

    // Throws std::logic_error when the sink contract is broken (order, size, after finish),
    // jet::Error from the file when it cannot be written (kDiskFull when space ran out).
    void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) override;
    // Writes what is left and flushes the file to disk.
    void finish() override;

    std::uint32_t page_count() const { return next_page_; }
    bool finished() const { return finished_; }

private:
    static constexpr std::uint32_t kBatchPages = 64;
    void write_batch();

    File& file_;
    std::vector<std::uint8_t> batch_;
    std::uint32_t batch_first_ = 0;
    std::uint32_t next_page_ = 0;
    std::uint32_t encoding_key_ = 0;
    bool finished_ = false;
};

}  // namespace jet
