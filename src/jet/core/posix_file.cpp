/*
 * Implements File on POSIX descriptors for builds other than Windows. OpenFile turns the mode into
 * open flags, accepts regular files alone and hands the descriptor to a PosixFile, which owns it
 * until destruction. Reads and writes pass their own offset, so calls share no file position.
 * Failures are reported through Fail, which turns errno into an Error and so must run before
 * anything else changes errno.
 */
#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jet/core/error.h"
#include "jet/core/file.h"
#include "jet/core/mapped_view.h"

namespace jet {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    // Copied first, because building the message below may change errno.
    const int err = errno;
    // A file size limit or a used-up quota counts as a full disk too.
    const bool full = err == ENOSPC || err == EFBIG || err == EDQUOT;
    throw Error(err == EEXIST ? ErrorCode::kExists
                : full        ? ErrorCode::kDiskFull
                              : ErrorCode::kIo,
                what + " " + path + ": " + std::strerror(err));
}

class PosixFile final : public File {
public:
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFile() override {
        view_.reset();
        ::close(fd_);
    }

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            // One call may deliver less than asked: if 4096 of 8192 bytes come, the next round
            // asks for the other 4096 at offset + 4096.
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
            if (n < 0) {
                // A signal arrived before any byte was transferred, so the same range is asked for
                // again.
                if (errno == EINTR) continue;
                Fail("cannot read", path_);
            }
            // Zero means the end of the file. It is no error: the caller sees a count below
            // out.size().
            if (n == 0) break;
            done += std::size_t(n);
        }
        return done;
    }
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("cannot write", path_);
            }
            // A write that takes nothing sets no errno and would repeat forever, so it is reported
            // as a full disk.
            if (n == 0) {
                errno = ENOSPC;
                Fail("cannot write", path_);
            }
            done += std::size_t(n);
        }
    }
    bool concurrent_writes() const override { return true; }  // positional writes
    void flush() override {
        if (::fsync(fd_) != 0) Fail("cannot flush", path_);
    }
    void start_writeback() override {
#ifdef __linux__
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure shows in flush()
#endif
    }
    void allocate(std::uint64_t size) override {
#ifdef __linux__
        // Other failures (a file system without it) leave the writes to take the room.
        while (::fallocate(fd_, 0, 0, off_t(size)) != 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) Fail("cannot write", path_);
            break;
        }
#endif
    }
    std::uint64_t size() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) Fail("cannot get the size of", path_);
        return std::uint64_t(st.st_size);
    }
    const std::uint8_t* map(std::uint64_t length) override {
        // The first call fixes the mapped length; later calls return the same view, whatever
        // length they pass.
        if (!view_) view_ = std::make_unique<MappedView>(fd_, length);
        return view_->data();
    }
    bool cut_short() const override { return view_ && view_->cut_short(); }

private:
    int fd_;
    std::string path_;
    std::unique_ptr<MappedView> view_;  // unmapped before fd_ is closed
};

}  // namespace

std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::kReadOnlyDenyWrite:
            flags |= O_RDONLY;
            break;
        case OpenMode::kCreateNew:
            // With O_EXCL an existing path makes open() fail with EEXIST, which Fail reports as
            // kExists, so no existing file is opened for creation.
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case OpenMode::kReadWrite:
            flags |= O_RDWR;
            break;
    }
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) Fail("cannot open", path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A successful fstat() leaves no error behind and close() may change errno, so a fixed
        // code is set for Fail, which reports it as kIo.
        errno = EISDIR;
        Fail("not a regular file:", path);
    }
    // POSIX has no share modes; an advisory lock keeps our own writers out.
    if (mode == OpenMode::kReadOnlyDenyWrite) ::flock(fd, LOCK_SH | LOCK_NB);
    return std::make_unique<PosixFile>(fd, path);
}

}  // namespace jet
#endif
