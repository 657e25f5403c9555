#pragma once
// The folder of the executable, always ending with one backslash ("C:\Tools\", "D:\"),
// whatever the executable is named. Results are 1 (success) or 0.

#include <string>

// Filled once by the main window's start-up, before any worker exists; read without a lock.
extern std::string g_strProgramDir;

// The longest module path taken: the files beside the executable are opened by ANSI paths.
inline constexpr size_t kMaxModulePath = 260;

// The directory rules over a module path. On 0, dir is unchanged when the path is refused
// for its length or for a character the ANSI code page lacks (shown as '?'), and holds the
// refused directory when that is too short or too long.
int ProgramDirFromModulePath(const std::string& modulePath, std::string& dir);

// What GetProgramDir asks of the system, so tests can stand in for it.
struct ProgramDirSystem {
    // The process's own module path, whole, in the ANSI code page (a character the code page
    // lacks becomes '?'); false when the system cannot give it.
    bool (*readModulePath)(std::string& path);
    void (*reportError)(const std::string& origin, const std::string& message, const std::string& detail);
};
const ProgramDirSystem& RealProgramDirSystem();

int GetProgramDir(std::string& dir, const ProgramDirSystem& system = RealProgramDirSystem());
// The same, and on 0 the module path that could not be used in refusedPath (empty when the
// system gave none).
int GetProgramDir(std::string& dir, std::string& refusedPath, const ProgramDirSystem& system = RealProgramDirSystem());

// What a failed GetProgramDir says: text, then the path that could not be used, if any.
std::string ProgramDirFailureText(const std::string& text, const std::string& refusedPath);

// A file beside the executable: dir, one backslash, name (leading backslashes of name are
// dropped), then every doubled backslash made single except the two that open a network path.
std::string ProgramFilePath(const std::string& dir, const std::string& name);
