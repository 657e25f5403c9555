#ifdef _WIN32
#include <windows.h>

#include "jet/compact/compact_codes.h"
#include "jet/compact/file_ops.h"

namespace jet {
namespace {

std::string Reason() { return "Windows error " + std::to_string(GetLastError()); }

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
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            throw Error(compact_code::kSourceMissing, CompactFailureText(compact_code::kSourceMissing));
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            throw Error(compact_code::kSourceLocked, CompactFailureText(compact_code::kSourceLocked));
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": " + Reason());
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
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
        throw Error(ErrorCode::kIo, CompactFailureText(ErrorCode::kIo) + ": cannot rename " + from + " to " + to + ": " + Reason());
    }
}

void RemoveFileQuietly(const std::string& path) noexcept { DeleteFileA(path.c_str()); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace jet
#endif
