#pragma once
// Where a rebuilt database goes, a page or a run of pages at a time.
//
// The rebuild hands over every page of the new file as plaintext, each exactly kPageSize
// bytes, then calls finish() once. Page 0 comes first; the others come in any order and from
// several threads at once, each page 0..total-1 exactly once. A sink that writes a file
// encrypts pages itself when the header page (page 0) carries an encoding key, so the rebuild
// never deals with RC4.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/core/sync.h"

namespace jet {

class PageSink {
public:
    static constexpr std::size_t kPageSize = 4096;

    virtual ~PageSink() = default;
    virtual void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) = 0;
    // Consecutive pages from `first`, `bytes` a whole number of pages; a file sink writes
    // them at once.
    virtual void write_pages(std::uint32_t first, std::span<const std::uint8_t> bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kPageSize)
            write_page(first + std::uint32_t(at / kPageSize),
                       bytes.subspan(at, std::min(kPageSize, bytes.size() - at)));
    }
    // How many pages the copy has, told before the first of them: a file sink sets their room
    // aside at once.
    virtual void allocate(std::uint32_t /*pages*/) {}
    // No page follows; a file sink flushes here.
    virtual void finish() = 0;
};

// Which pages a sink has taken, so that a rebuild that skips or repeats a page, or starts
// elsewhere than page 0, fails loudly instead of writing a hole. Thread-safe.
class PageTally {
public:
    // Throws std::logic_error when the pages break the contract (after finish, wrong size,
    // page 0 not first, a page taken before).
    void Take(std::uint32_t first, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (finished_) throw std::logic_error("page written after finish()");
        if (bytes == 0 || bytes % PageSink::kPageSize != 0) throw std::logic_error("page of wrong size");
        const std::size_t count = bytes / PageSink::kPageSize;
        if (taken_.empty() && first != 0) throw std::logic_error("page 0 must come first");
        if (taken_.size() < first + count) taken_.resize(first + count, false);
        for (std::size_t n = first; n < first + count; ++n)
            if (taken_[n]) throw std::logic_error("page " + std::to_string(n) + " written twice");
        for (std::size_t n = first; n < first + count; ++n) taken_[n] = true;
        taken_count_ += count;
    }
    // Throws std::logic_error unless every page up to the last one taken came, or when called twice.
    void Finish() {
        std::lock_guard lock(mutex_);
        if (finished_) throw std::logic_error("finish() called twice");
        if (taken_count_ != taken_.size()) throw std::logic_error("pages missing from the file");
        finished_ = true;
    }
    std::uint32_t page_count() const {
        std::lock_guard lock(mutex_);
        return std::uint32_t(taken_count_);
    }
    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    mutable Mutex mutex_;
    std::vector<bool> taken_;
    std::size_t taken_count_ = 0;
    bool finished_ = false;
};

// Keeps the pages in memory (tests, small rebuilds).
class MemoryPageSink final : public PageSink {
public:
    void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) override {
        write_pages(page_number, bytes);
    }
    void write_pages(std::uint32_t first, std::span<const std::uint8_t> bytes) override {
        tally_.Take(first, bytes.size());
        std::lock_guard lock(mutex_);
        const std::size_t at = std::size_t(first) * kPageSize;
        if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + std::ptrdiff_t(at));
    }
    void finish() override { tally_.Finish(); }

    std::uint32_t page_count() const { return tally_.page_count(); }
    bool finished() const { return tally_.finished(); }
    // The whole file, page 0 first (once finished).
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::span<const std::uint8_t> page(std::uint32_t n) const {
        return std::span<const std::uint8_t>(bytes_).subspan(std::size_t(n) * kPageSize, kPageSize);
    }

private:
    PageTally tally_;
    Mutex mutex_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace jet
