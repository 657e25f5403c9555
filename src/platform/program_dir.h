#pragma once
// The folder of the executable, always ending with one backslash ("C:\Tools\", "D:\").
// Results are 1 (success) or 0.

#include <string>

// Filled once by the main window's start-up, before any worker exists; read without a lock.
extern std::string g_strProgramDir;

inline constexpr unsigned kModulePathBuffer = 260;

// The directory rules over a module path. On 0, dir is unchanged when the path is refused
// for its length or file name, and holds the refused directory when that is too short or
// too long.
int ProgramDirFromModulePath(const std::string& modulePath, std::string& dir);

// What GetProgramDir asks of the system, so tests can stand in for it.
struct ProgramDirSystem {
    // GetModuleFileNameA for the process's own module: bytes written, 0 on failure.
    unsigned (*readModulePath)(char* buffer, unsigned size);
    void (*reportError)(const std::string& origin, const std::string& message, const std::string& detail);
};
const ProgramDirSystem& RealProgramDirSystem();

int GetProgramDir(std::string& dir, const ProgramDirSystem& system = RealProgramDirSystem());

// A file beside the executable: dir, one backslash, name (leading backslashes of name are
// dropped), then every doubled backslash made single except the two that open a network path.
std::string ProgramFilePath(const std::string& dir, const std::string& name);
