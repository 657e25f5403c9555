// The file underneath a database: a tiny interface so tests can inject I/O errors and short
// writes, with one POSIX and one Win32 implementation behind OpenFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace jet {

class File {
public:
    virtual ~File() = default;
    // Reads up to out.size() bytes at `offset`; returns how many were read (fewer only at the
    // end of the file). Throws Error(kIo) on failure.
    virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // Writes all of `data` at `offset` or throws Error(kIo) (a short write is a failure).
    virtual void write(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    // True when threads may write other parts of the file at once (positional writes the
    // system orders); else callers write one at a time.
    virtual bool concurrent_writes() const { return false; }
    // Makes written data durable (fsync / FlushFileBuffers). Throws Error(kIo).
    virtual void flush() = 0;
    // Starts writing what was written so far to the disk without waiting for it, so that the
    // flush at the end has less left to wait for. Only a hint: a file may do nothing.
    virtual void start_writeback() {}
    // Sets the disk's room aside for the file to be `size` bytes long (its size then), so that
    // the writes that fill it do not take it a page at a time. A file may do nothing; throws
    // Error(kDiskFull) when the room is not there.
    virtual void allocate(std::uint64_t /*size*/) {}
    virtual std::uint64_t size() = 0;
    // The file's first `length` bytes mapped read-only, valid for the File's life, or null
    // where the file cannot be mapped (its pages are then read). A mapped file cut short
    // meanwhile reads zeros past its new end, and cut_short() tells so from then on.
    virtual const std::uint8_t* map(std::uint64_t /*length*/) { return nullptr; }
    virtual bool cut_short() const { return false; }
};

enum class OpenMode {
    kReadOnlyDenyWrite,  // existing file, read only; nobody may write it while it is open
    kCreateNew,          // new file, read/write; fails with kExists if the name is taken
    kReadWrite,          // existing file, read/write
};

// Opens `path` (narrow string: UTF-8 on POSIX, the ANSI code page on Windows).
// Throws Error(kIo) or Error(kExists) with the system's reason in the message.
std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode);

}  // namespace jet
