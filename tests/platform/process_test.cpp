#include "platform/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string ThisFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1);
}

int RunCommand(const std::string& commandLine) {
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    return RunAndWait(writable.data());
}
}  // namespace

TEST(RunAndWait, MissingProgramGivesZeroAtOnce) {
    DWORD start = GetTickCount();
    EXPECT_EQ(RunCommand("qv_no_such_program_here.exe /stop"), 0);
    EXPECT_LT(GetTickCount() - start, 2000u);
}

TEST(RunAndWait, ReturnsOnlyAfterTheProgramHasEnded) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    std::string marker = std::string(temp) + "qv_sleeper_marker_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(marker.c_str());

    DWORD start = GetTickCount();
    // The helper sleeps, then writes the marker just before it exits.
    EXPECT_NE(RunCommand("\"" + ThisFolder() + "qv_sleeper.exe\" 2 \"" + marker + "\""), 0);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_GE(elapsed, 1900u);
    DeleteFileA(marker.c_str());
}

TEST(RunAndWait, FailingProgramStillCountsAsStarted) {
    EXPECT_NE(RunCommand("\"" + ThisFolder() + "qv_sleeper.exe\" fail"), 0);
}
