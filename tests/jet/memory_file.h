// A jet::File over a byte vector, with failures on demand, for reader and writer tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "jet/core/error.h"
#include "jet/core/file.h"

namespace jet::testing {

class MemoryFile final : public File {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

    // Reads starting at this offset or later fail with kIo.
    std::uint64_t fail_reads_from = UINT64_MAX;

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // The end of the read decides: with fail_reads_from at 10, reading 4 bytes at offset 8
        // throws, although it starts before the limit.
        if (offset + out.size() > fail_reads_from) throw Error(ErrorCode::kIo, "injected read failure");
        // Reading at or past the end gives 0 bytes. It also keeps the subtraction below from
        // wrapping round.
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), bytes_.size() - offset);
        std::memcpy(out.data(), bytes_.data() + offset, n);
        return n;
    }
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (data.empty()) return;
        // A write past the end grows the file, and the gap is filled with zeros.
        if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size());
        std::memcpy(bytes_.data() + offset, data.data(), data.size());
    }
    void flush() override {}
    std::uint64_t size() override { return bytes_.size(); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Writes the low n bytes of v, lowest first: 0x1234 with n = 2 becomes 34 12. The bytes must
// already exist in b.
inline void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

}  // namespace jet::testing
