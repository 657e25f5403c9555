// Read-only memory maps of files on POSIX that survive the file being cut short: touching a
// mapped page past the file's new end raises SIGBUS, which is turned into a page of zeros
// and a flag the reader checks, so a shrinking source ends in an error, never a crash.
#pragma once
#ifndef _WIN32

#include <cstddef>
#include <cstdint>

namespace jet {

class MappedView {
public:
    // Maps `length` bytes of `fd` (length > 0); data() is null when that fails or too many
    // views are open, and the caller reads instead.
    MappedView(int fd, std::uint64_t length);
    ~MappedView();
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    const std::uint8_t* data() const { return data_; }
    // True once a page of the view has been read past the file's end.
    bool cut_short() const;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    int slot_ = -1;
};

}  // namespace jet
#endif
