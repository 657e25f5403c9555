#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "jet/compact/compact_codes.h"
#include "jet/compact/file_ops.h"

namespace jet {
namespace {

std::string Reason() { return std::strerror(errno); }

void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::other;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::folder;
    return PathKind::other;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

std::uint64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw Error(ErrorCode::kIo, "cannot get the size of " + path + ": " + Reason());
    return std::uint64_t(st.st_size);
}

SourceGuard::SourceGuard(const std::string& path) : handle_(-1) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error(compact_code::kSourceMissing, CompactFailureText(compact_code::kSourceMissing));
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + Reason());
    }
    // An open-file-description lock belongs to this descriptor alone, so another descriptor
    // of the same file being closed (the reader's) does not drop it, as it would a classic
    // fcntl lock. Writers that use flock are caught by the second lock.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    const int cmd = F_OFD_SETLK;
#else
    const int cmd = F_SETLK;
#endif
    if (::fcntl(fd, cmd, &lock) != 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const bool busy = errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK;
        const std::string reason = Reason();
        ::close(fd);
        if (busy) throw Error(compact_code::kSourceLocked, CompactFailureText(compact_code::kSourceLocked));
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + reason);
    }
    handle_ = fd;
}

SourceGuard::~SourceGuard() {
    if (handle_ >= 0) ::close(int(handle_));
}

void RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    int rc = int(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace));
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File system without renameat2 support: a hard link fails on an existing name too.
        rc = ::link(from.c_str(), to.c_str());
        if (rc == 0) ::unlink(from.c_str());
    }
#else
    int rc = ::link(from.c_str(), to.c_str());
    if (rc == 0) ::unlink(from.c_str());
#endif
    if (rc != 0) {
        if (errno == EEXIST) throw Error(ErrorCode::kExists, CompactFailureText(ErrorCode::kExists));
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": cannot rename " + from + " to " + to + ": " + Reason());
    }
    // Best effort: the file's data is already on disk, and a rename lost in a crash leaves no
    // result rather than a wrong one, so this must not turn a finished result into a failure.
    FlushFolder(FolderOf(to));
}

void RemoveFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace jet
#endif
