#include "platform/program_dir.h"

#include "platform/event_log.h"
#include "win/byte_text.h"

#include <windows.h>

#include <algorithm>
#include <vector>

std::string g_strProgramDir;

namespace {
constexpr size_t kMinDirLength = 3;
constexpr size_t kMaxDirLength = 260;

void RemoveAll(std::string& text, const std::string& what) {
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

// A network path keeps its two leading backslashes: with one it would name a folder on the
// current drive instead.
std::string ReduceKeepingNetworkPrefix(const std::string& text) {
    if (text.compare(0, 2, "\\\\") == 0) return "\\\\" + ReduceDoubledBackslashes(std::string_view(text).substr(2));
    return ReduceDoubledBackslashes(text);
}

// Read as UTF-16, so that a path of any length comes whole and a character the ANSI code page
// lacks is seen as such instead of a path cut off or silently changed.
bool ReadModulePath(std::string& path) {
    std::vector<wchar_t> wide(32768);
    const DWORD length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0 || length >= wide.size()) return false;
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    path.assign(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(length), path.data(), bytes, nullptr, nullptr);
    return true;
}
}  // namespace

int ProgramDirFromModulePath(const std::string& modulePath, std::string& dir) {
    if (modulePath.size() < 3 || modulePath.size() > kMaxModulePath) return 0;
    // Past the long-path prefix "\\?\", '?' is no byte of a file name, nor the second byte of
    // a double-byte character: a character the code page lacks.
    const size_t afterPrefix = modulePath.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    if (modulePath.find('?', afterPrefix) != std::string::npos) return 0;

    size_t slash = FindLastBackslash(modulePath);
    std::string result = slash == std::string::npos ? std::string() : modulePath.substr(0, slash);
    // "\\?\UNC\srv\share" is the long form of "\\srv\share".
    if (result.compare(0, 8, "\\\\?\\UNC\\") == 0) result.replace(0, 8, "\\\\");
    RemoveAll(result, "\\\\?\\");
    result += '\\';
    dir = ReduceKeepingNetworkPrefix(result);
    return dir.size() >= kMinDirLength && dir.size() <= kMaxDirLength ? 1 : 0;
}

const ProgramDirSystem& RealProgramDirSystem() {
    static const ProgramDirSystem system{ReadModulePath, ReportErrorEvent};
    return system;
}

int GetProgramDir(std::string& dir, std::string& refusedPath, const ProgramDirSystem& system) {
    refusedPath.clear();
    std::string modulePath;
    if (!system.readModulePath(modulePath)) {
        system.reportError("Quorvelline.exe", "函数 GetModuleFileName( NULL, szPathTemp, sizeof(szPathTemp)) 失败！",
                           "");
        return 0;
    }
    if (ProgramDirFromModulePath(modulePath, dir) == 1) return 1;
    refusedPath = modulePath;
    return 0;
}

int GetProgramDir(std::string& dir, const ProgramDirSystem& system) {
    std::string refusedPath;
    return GetProgramDir(dir, refusedPath, system);
}

std::string ProgramDirFailureText(const std::string& text, const std::string& refusedPath) {
    return refusedPath.empty() ? text : text + "\r\n\r\n" + refusedPath;
}

std::string ProgramFilePath(const std::string& dir, const std::string& name) {
    std::string path = dir;
    if (path.empty() || FindLastBackslash(path) != path.size() - 1) path += '\\';
    path += name.substr(std::min(name.find_first_not_of('\\'), name.size()));
    return ReduceKeepingNetworkPrefix(path);
}
