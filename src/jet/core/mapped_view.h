// Read-only memory maps of files that end in an error, never a crash, when a mapped page
// cannot be read: on POSIX a page past the file's end (it was cut short) raises SIGBUS; on
// Windows a page the disk fails to deliver raises an in-page error (Wine: an access
// violation). Either is turned into zeros in place and a flag the reader checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

class MappedView {
public:
#ifdef _WIN32
    using NativeFile = void*;  // a HANDLE open for reading
#else
    using NativeFile = int;  // a file descriptor
#endif
    // Maps `length` bytes of `file` (length > 0); data() is null when that fails or too many
    // views are open, and the caller reads instead.
    MappedView(NativeFile file, std::uint64_t length);
    ~MappedView();
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    const std::uint8_t* data() const { return data_; }
    // True once a page of the view could not be read (on POSIX: read past the file's end).
    bool cut_short() const;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    int slot_ = -1;
};

#ifdef _WIN32
// Puts zeros in place of every open view and flags it, as a failed page does: Windows deletes
// no file a view maps, so a process stopped while it reads its partial copy gives its views up
// before it removes that file. Every later page read from them fails.
void GiveUpMappedViews() noexcept;
#endif

}  // namespace jet
