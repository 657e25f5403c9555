#include "platform/program_dir.h"

#include "platform/event_log.h"
#include "win/byte_text.h"

#include <windows.h>

#include <algorithm>

std::string g_strProgramDir;

namespace {
constexpr char kExeName[] = "Quorvelline.exe";
constexpr size_t kExeNameLength = sizeof kExeName - 1;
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

unsigned ReadModulePath(char* buffer, unsigned size) { return GetModuleFileNameA(nullptr, buffer, size); }
}  // namespace

int ProgramDirFromModulePath(const std::string& modulePath, std::string& dir) {
    if (modulePath.size() < 3 || modulePath.size() > kModulePathBuffer) return 0;
    std::string tail =
        modulePath.size() > kExeNameLength ? modulePath.substr(modulePath.size() - kExeNameLength) : modulePath;
    if (!EqualsNoCase(tail, kExeName)) return 0;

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

int GetProgramDir(std::string& dir, const ProgramDirSystem& system) {
    char buffer[kModulePathBuffer] = {};
    unsigned length = system.readModulePath(buffer, sizeof buffer);
    if (length == 0) {
        system.reportError("Quorvelline.exe", "函数 GetModuleFileName( NULL, szPathTemp, sizeof(szPathTemp)) 失败！",
                           "");
        return 0;
    }
    // A path that fills the buffer has been cut off: refused like any path that is too long.
    if (length >= sizeof buffer) return 0;
    return ProgramDirFromModulePath(std::string(buffer, length), dir);
}

std::string ProgramFilePath(const std::string& dir, const std::string& name) {
    std::string path = dir;
    if (path.empty() || FindLastBackslash(path) != path.size() - 1) path += '\\';
    path += name.substr(std::min(name.find_first_not_of('\\'), name.size()));
    return ReduceKeepingNetworkPrefix(path);
}
