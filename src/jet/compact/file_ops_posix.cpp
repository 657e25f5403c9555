/*
 * Carries out a compaction's file-system steps on POSIX: judging the source and destination paths,
 * holding the source under shared locks, giving the finished copy its final name and clearing
 * leftovers. SourceGuard records the identity of the file it opened, and RefuseIfChanged later
 * holds the path against that record. The signal handler shares g_partial and g_partial_set with
 * SetPartialForInterrupt; it removes a file only if RemovePartialOnInterrupt has installed it and
 * a path is set at that moment.
 */
#ifndef _WIN32
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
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

// Reads errno as it stands, so it must run before any cleanup call that could overwrite it.
std::string Reason() { return std::strerror(errno); }

[[noreturn]] void Unusable(const std::string& why) {
    throw Error(compact_code::kDestinationUnusable,
                CompactFailureText(compact_code::kDestinationUnusable) + ": " + why);
}

SourceGuard::Identity IdentityOf(const struct stat& st) {
    SourceGuard::Identity id;
    id.device = std::uint64_t(st.st_dev);
    id.file = std::uint64_t(st.st_ino);
    id.size = std::uint64_t(st.st_size);
    // Seconds and nanoseconds are joined into one count: 5 s and 7 ns give 5000000007. Two writes
    // within the same second can thus still be told apart.
    id.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// stat follows symbolic links, so a link counts as what it points to and a dangling one as
// missing. A failure such as a denied search permission gives `other`, so that a name that could
// not be looked at is not taken for a free one.
PathKind KindOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::other;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::folder;
    return PathKind::other;
}

// "/a/b.mdb" gives "/a", "/b.mdb" gives "/" and "b.mdb" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Without a slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is the
// name. "dir/" gives an empty name, which RefuseUnusableDestination relies on.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::vector<std::string> NamesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

std::string SiblingPath(const std::string& path, const std::string& name) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

void RefuseUnusableDestination(const std::string& dst, std::size_t extra) {
    if (dst.empty()) Unusable("no destination was given");
    const std::string name = FileNameOf(dst);
    if (name.empty() || name == "." || name == "..") Unusable(dst + " names a folder, not a file");
    // pathconf returns -1 both on an error, such as a missing folder, and when there is no fixed
    // limit; NAME_MAX stands in for either.
    long name_max = ::pathconf(FolderOf(dst).c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    // With a limit of 255 and 24 extra bytes, a name of 231 bytes passes and one of 232 is
    // refused.
    if (name.size() + extra > std::size_t(name_max))
        Unusable("the file name is " + std::to_string(name.size()) + " bytes long; its file system allows at most " +
                 std::to_string(name_max) +
                 (extra ? ", and the name of the partial copy adds up to " + std::to_string(extra) : std::string()));
    struct stat st;
    // PATH_MAX counts the terminating null, hence >=. stat is asked only about ENAMETOOLONG, which
    // an overlong folder name in the middle also causes; its other failures are expected here, as
    // the destination need not exist.
    if (dst.size() + extra >= PATH_MAX || (::stat(dst.c_str(), &st) != 0 && errno == ENAMETOOLONG))
        Unusable("the path is " + std::to_string(dst.size()) +
                 " bytes long, or has a part that is longer than the system allows");
}

// Creating an entry takes write permission on the folder and search permission to reach into it.
bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

std::uint64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw Error(ErrorCode::kIo, "cannot get the size of " + path + ": " + Reason());
    return std::uint64_t(st.st_size);
}

// The locks are taken before the identity is read, so what is recorded is the file as it stood
// under them. The destructor does not run when a constructor throws, so each failure after the
// open closes the descriptor itself.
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
    // l_start and l_len stay 0 from the initializer, and a length of 0 reaches to the end of the
    // file however far it grows.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    const int cmd = F_OFD_SETLK;
#else
    const int cmd = F_SETLK;
#endif
    // Neither call waits for a lock. The second runs only if the first succeeded, so errno belongs
    // to the one that failed.
    if (::fcntl(fd, cmd, &lock) != 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const bool busy = errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK;
        // Copied before close, which may change errno.
        const std::string reason = Reason();
        ::close(fd);
        if (busy) throw Error(compact_code::kSourceLocked, CompactFailureText(compact_code::kSourceLocked));
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + reason);
    }
    struct stat st;
    // Asks the descriptor, not the path, so the identity is that of the opened file even if the
    // name has since moved to another.
    if (::fstat(fd, &st) != 0) {
        const std::string reason = Reason();
        ::close(fd);
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + reason);
    }
    path_ = path;
    handle_ = fd;
    opened_ = IdentityOf(st);
}

// Looks the path up afresh, because the open descriptor would still show the old file after a
// rename over it. That descriptor also keeps the old inode number from being reused, so equal
// device and inode numbers mean the same file. The last case is reached when only time stamps
// differ.
void SourceGuard::RefuseIfChanged() const {
    struct stat st;
    std::string why;
    if (::stat(path_.c_str(), &st) != 0) {
        why = "it is no longer there (" + Reason() + ")";
    } else {
        const Identity now = IdentityOf(st);
        if (now.device != opened_.device || now.file != opened_.file)
            why = "its name now belongs to another file";
        else if (now.size != opened_.size)
            why = "its size went from " + std::to_string(opened_.size) + " to " + std::to_string(now.size) + " bytes";
        else if (now != opened_)
            why = "it was written to";
    }
    if (!why.empty())
        throw Error(compact_code::kSourceChanged, CompactFailureText(compact_code::kSourceChanged) + ": " + why);
}

SourceGuard::~SourceGuard() {
    // Closing the descriptor gives up its locks, so the guard has to live until the copy is in
    // place.
    if (handle_ >= 0) ::close(int(handle_));
}

void RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    int rc = int(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace));
    // Only a missing feature leads to the fallback; EEXIST goes straight to the error below.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File system without renameat2 support: a hard link fails on an existing name too.
        rc = ::link(from.c_str(), to.c_str());
        // For a moment both names refer to the same file; `to` is complete from the start, since
        // link adds a name and copies no data.
        if (rc == 0) ::unlink(from.c_str());
    }
#else
    int rc = ::link(from.c_str(), to.c_str());
    if (rc == 0) ::unlink(from.c_str());
#endif
    if (rc != 0) {
        if (errno == EEXIST) throw Error(ErrorCode::kExists, CompactFailureText(ErrorCode::kExists));
        throw Error(ErrorCode::kIo,
                    CompactFailureText(ErrorCode::kIo) + ": cannot rename " + from + " to " + to + ": " + Reason());
    }
    // Best effort: the file's data is already on disk, and a rename lost in a crash leaves no
    // result rather than a wrong one, so this must not turn a finished result into a failure.
    FlushFolder(FolderOf(to));
}

void RemoveFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

bool ProcessRunning(unsigned long process_id) {
    // 0 and what pid_t cannot hold name no one process (kill would take them for groups).
    if (process_id == 0 || process_id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 delivers nothing and only tests the target. EPERM means that the process exists but
    // belongs to someone else, so everything except ESRCH counts as running.
    return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno != ESRCH;
}

namespace {

// What the signal handler may touch: a fixed buffer and a lock-free flag.
char g_partial[PATH_MAX];
std::atomic<bool> g_partial_set{false};
// A flag built on a lock could deadlock if the signal arrived while the interrupted thread held
// it.
static_assert(std::atomic<bool>::is_always_lock_free);

// Runs in the middle of arbitrary code, so it calls only async-signal-safe functions: no
// allocation, no std::string.
extern "C" void RemovePartialAndStop(int sig) {
    if (g_partial_set.load()) ::unlink(g_partial);
    // SA_RESETHAND restored the default action: raised again, the signal ends the process
    // once this handler returns, with the status a caller expects from it.
    ::raise(sig);
}

}  // namespace

void RemovePartialOnInterrupt() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal the process was started to ignore stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup and the like
        struct sigaction sa {};
        sa.sa_handler = RemovePartialAndStop;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

void SetPartialForInterrupt(const std::string& path) noexcept {
    // The flag is down while the buffer changes, so a handler interrupting the copy never unlinks
    // a half-written path. An empty path stops here, leaving nothing to remove.
    g_partial_set.store(false);
    if (path.empty() || path.size() >= sizeof g_partial) return;
    std::memcpy(g_partial, path.c_str(), path.size() + 1);
    g_partial_set.store(true);
}

}  // namespace jet
#endif
