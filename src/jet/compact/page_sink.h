#pragma once
// Where a rebuilt database goes, one page at a time.
//
// The rebuild hands over every page of the new file as plaintext, in ascending order
// starting at page 0, each exactly kPageSize bytes, then calls finish() once. A sink that
// writes a file encrypts pages itself when the header page (page 0, handed over first)
// carries an encoding key, so the rebuild never deals with RC4.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace jet {

class PageSink {
public:
    static constexpr std::size_t kPageSize = 4096;

    virtual ~PageSink() = default;
    virtual void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) = 0;
    // No page follows; a file sink flushes here.
    virtual void finish() = 0;
};

// Keeps the pages in memory (tests, small rebuilds). Enforces the sink contract so a
// rebuild that skips, repeats or reorders a page fails loudly instead of writing a hole.
class MemoryPageSink final : public PageSink {
public:
    void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) override {
        if (finished_) throw std::logic_error("page written after finish()");
        if (bytes.size() != kPageSize) throw std::logic_error("page of wrong size");
        if (page_number != page_count()) throw std::logic_error("pages out of order");
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void finish() override {
        if (finished_) throw std::logic_error("finish() called twice");
        finished_ = true;
    }

    std::uint32_t page_count() const { return static_cast<std::uint32_t>(bytes_.size() / kPageSize); }
    bool finished() const { return finished_; }
    // The whole file, page 0 first.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::span<const std::uint8_t> page(std::uint32_t n) const {
        return std::span<const std::uint8_t>(bytes_).subspan(std::size_t(n) * kPageSize, kPageSize);
    }

private:
    std::vector<std::uint8_t> bytes_;
    bool finished_ = false;
};

}  // namespace jet
