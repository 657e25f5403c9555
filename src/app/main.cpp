/*
 * Starts the program as a window or as an unattended run, by the mode parsed from the command
 * line. Window, usage and refused modes return inside the switch; the three job modes leave it and
 * share the code below, where RunUnattended's result becomes the exit code.
 */
#include "app/quorvelline_app.h"
#include "app/unattended_run.h"
#include "platform/program_dir.h"

#include <windows.h>

CQuorvellineApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    const CommandLineMode mode = ParseCommandLine(commandLine ? commandLine : "");
    switch (mode) {
        case CommandLineMode::Window:
            theApp.InitInstance();
            return 0;
        case CommandLineMode::Usage:
            WriteConsoleLine(UsageText());
            return 0;
        case CommandLineMode::Refused:
            WriteConsoleLine(UsageText());
            return kExitNotStarted;
        case CommandLineMode::Compact:
        case CommandLineMode::Scan:
        case CommandLineMode::ScanThenCompact:
            break;
    }
    std::string refusedPath;
    // A failure here is only reported; RunUnattended is still called and decides the exit code.
    if (GetProgramDir(g_strProgramDir, refusedPath) != 1)
        WriteConsoleLine(ProgramDirFailureText("获取路径时发生错误！", refusedPath));
    return RunUnattended(mode, WriteConsoleLine);
}
