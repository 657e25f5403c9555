#include "app/quorvelline_app.h"
#include "app/unattended_run.h"
#include "platform/program_dir.h"

#include <windows.h>

CQuorvellineApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    switch (ParseCommandLine(commandLine ? commandLine : "")) {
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
            break;
    }
    if (GetProgramDir(g_strProgramDir) != 1) WriteConsoleLine("获取路径时发生错误！");
    return RunUnattendedCompaction(WriteConsoleLine);
}
