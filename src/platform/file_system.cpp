#include "file_system.h"

#include "win/file.h"
#include "win/folder_search.h"

namespace {

// 1 when the path is found as a folder or could be created. A file of that name is no
// folder, and creating one over it fails. A new folder gets a moment to settle before
// anything is made inside it.
int EnsureFolder(const std::string& path) {
    CFileFind find;
    bool folder = find.FindFile(path.c_str());
    if (folder) {
        find.FindNextFile();
        folder = find.IsDirectory();
    }
    find.Close();
    if (folder) return 1;
    if (!CreateDirectoryA(path.c_str(), nullptr)) return 0;
    Sleep(100);
    return 1;
}

}  // namespace

int CreateDirAndSubDir(std::string parent, std::string child) {
    try {
        if (!EnsureFolder(parent)) return 0;
    } catch (...) {
        return 0;
    }
    try {
        return EnsureFolder(ReduceDoubledBackslashes(parent + "\\" + child));
    } catch (...) {
        return 0;
    }
}

int FileExists(std::string path) {
    try {
        CFileFind find;
        const bool found = find.FindFile(path.c_str());
        find.Close();
        return found ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::string FormatSizeText(uint64_t length, uint64_t divisor, const std::string& unit) {
    const uint64_t shown = divisor != 0 ? length / divisor : length;
    std::string text = std::to_string(shown);
    if (unit.size() >= 2) text += " " + unit;
    return text;
}

int GetFileSizeText(std::string path, uint64_t divisor, std::string unit, std::string& text, uint64_t& sizeBytes) {
    if (path.size() < 3 || path.size() > 255) return 0;
    try {
        CFile file;
        if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return 0;
        const uint64_t length = file.GetLength();
        sizeBytes = length;
        text = FormatSizeText(length, divisor, unit);
        file.Close();
        return 1;
    } catch (...) {
        return 0;
    }
}

bool NormalizeDrivePath(const std::string& path, std::string& normalized) {
    if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH || length > 255) return false;
    std::string result(full, length);
    if (result.size() < 3 || result[1] != ':' || result[2] != '\\') return false;
    if (result.size() > 3 && FindLastBackslash(result) == result.size() - 1) result.pop_back();
    normalized = result;
    return true;
}

bool FreeBytesOnDrive(const std::string& folder, uint64_t& bytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return false;
    bytes = available.QuadPart;
    return true;
}
