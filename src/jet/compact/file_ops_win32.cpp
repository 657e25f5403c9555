#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstring>

#include "jet/compact/compact_codes.h"
#include "jet/compact/file_ops.h"
#include "jet/core/mapped_view.h"

namespace jet {
namespace {

std::string Reason() { return "Windows error " + std::to_string(GetLastError()); }

[[noreturn]] void Unusable(const std::string& why) {
    throw Error(compact_code::kDestinationUnusable,
                CompactFailureText(compact_code::kDestinationUnusable) + ": " + why);
}

bool IdentityOf(HANDLE h, SourceGuard::Identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id.device = info.dwVolumeSerialNumber;
    id.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.modified =
        std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
    id.changed = 0;
    return true;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PathKind::missing : PathKind::other;
    }
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

// Position of the last path separator that is a character of its own. Paths are in the ANSI
// code page; in code page 936 the second byte of a character such as "錦" (E5 5C) is 0x5C too.
size_t LastSeparator(const std::string& path) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') last = i;
    }
    return last;
}

std::string FolderOf(const std::string& path) {
    const auto slash = LastSeparator(path);
    if (slash == std::string::npos) return ".";
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = LastSeparator(path);
    if (slash != std::string::npos) return path.substr(slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);  // "D:x.mdb"
    return path;
}

std::vector<std::string> NamesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    const bool ends_in_separator = !folder.empty() && LastSeparator(folder) == folder.size() - 1;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + (ends_in_separator ? "*" : "\\*")).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

std::string SiblingPath(const std::string& path, const std::string& name) {
    const auto slash = LastSeparator(path);
    if (slash != std::string::npos) return path.substr(0, slash + 1) + name;
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + name;  // "D:x.mdb"
    return name;
}

void RefuseUnusableDestination(const std::string& dst, std::size_t extra) {
    if (dst.empty()) Unusable("no destination was given");
    const std::string name = FileNameOf(dst);
    if (name.empty() || name == "." || name == "..") Unusable(dst + " names a folder, not a file");
    // The ANSI file functions take paths of fewer than MAX_PATH characters, names of 255.
    const std::string partial =
        extra ? ", less the up to " + std::to_string(extra) + " that the name of the partial copy adds" : std::string();
    if (name.size() + extra > 255)
        Unusable("the file name is " + std::to_string(name.size()) + " bytes long; at most 255 are allowed" + partial);
    if (dst.size() + extra >= MAX_PATH)
        Unusable("the path is " + std::to_string(dst.size()) + " bytes long; at most " + std::to_string(MAX_PATH - 1) +
                 " are allowed" + partial);
}

bool FolderWritable(const std::string& folder) {
    // Windows has no access() for folders that means anything; create and drop a probe file.
    const bool ends_in_separator = !folder.empty() && LastSeparator(folder) == folder.size() - 1;
    const std::string probe =
        folder + (ends_in_separator ? "" : "\\") + ".qv-write-probe-" + std::to_string(GetCurrentProcessId());
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
}

std::uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        throw Error(ErrorCode::kIo, "cannot get the size of " + path + ": " + Reason());
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

SourceGuard::SourceGuard(const std::string& path) : handle_(-1) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            throw Error(compact_code::kSourceMissing, CompactFailureText(compact_code::kSourceMissing));
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            throw Error(compact_code::kSourceLocked, CompactFailureText(compact_code::kSourceLocked));
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + Reason());
    }
    if (!IdentityOf(h, opened_)) {
        const std::string reason = Reason();
        CloseHandle(h);
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + reason);
    }
    path_ = path;
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

void SourceGuard::RefuseIfChanged() const {
    // The share mode keeps writers and renames out; this only confirms it.
    HANDLE h = CreateFileA(path_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string why;
    Identity now;
    if (h == INVALID_HANDLE_VALUE) {
        why = "it can no longer be opened (" + Reason() + ")";
    } else {
        if (!IdentityOf(h, now)) why = "its identity can no longer be read (" + Reason() + ")";
        CloseHandle(h);
    }
    if (why.empty()) {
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
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void RenameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
            throw Error(ErrorCode::kExists, CompactFailureText(ErrorCode::kExists));
        throw Error(ErrorCode::kIo,
                    CompactFailureText(ErrorCode::kIo) + ": cannot rename " + from + " to " + to + ": " + Reason());
    }
}

void RemoveFileQuietly(const std::string& path) noexcept { DeleteFileA(path.c_str()); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessRunning(unsigned long process_id) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(process_id));
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process; else not ours to ask
    // A process that has ended stays openable while others hold its handle: ask whether it has.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

namespace {

// Read by the console handler, which runs on a thread of its own.
char g_partial[MAX_PATH];
std::atomic<bool> g_partial_set{false};

BOOL WINAPI RemovePartialAndStop(DWORD) {
    // The partial file is open in this process, with FILE_SHARE_DELETE: it goes once the
    // handles close, which ending the process does. While it is read back it is mapped too,
    // and a mapped file cannot be deleted: the views go first.
    if (g_partial_set.load()) {
        GiveUpMappedViews();
        DeleteFileA(g_partial);
    }
    return FALSE;  // the next handler, in the end the default one, ends the process
}

}  // namespace

void RemovePartialOnInterrupt() { SetConsoleCtrlHandler(RemovePartialAndStop, TRUE); }

void SetPartialForInterrupt(const std::string& path) noexcept {
    g_partial_set.store(false);
    if (path.empty() || path.size() >= sizeof g_partial) return;
    std::memcpy(g_partial, path.c_str(), path.size() + 1);
    g_partial_set.store(true);
}

}  // namespace jet
#endif
