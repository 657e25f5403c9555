#include "platform/program_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProgramDirFromModulePath, Cases) {
    struct Case {
        const char* modulePath;
        int result;
        const char* dir;  // what dir holds afterwards; it starts as "untouched"
    } cases[] = {
        {"C:\\Tools\\Quorvelline.exe", 1, "C:\\Tools\\"},
        {"D:\\Quorvelline.exe", 1, "D:\\"},
        {"\\\\?\\C:\\Tools\\Quorvelline.exe", 1, "C:\\Tools\\"},
        // Any name: a renamed or downloaded-twice executable still finds its folder.
        {"C:\\Tools\\q.exe", 1, "C:\\Tools\\"},
        {"C:\\Tools\\Quorvelline (1).exe", 1, "C:\\Tools\\"},
        {"C:\\Program Files\\数据库 工具\\压缩.exe", 1, "C:\\Program Files\\数据库 工具\\"},
        // A character the ANSI code page lacks: no file beside the executable could be named.
        {"C:\\Tools\\?\\Quorvelline.exe", 0, "untouched"},
        {"\\\\?\\C:\\??\\Quorvelline.exe", 0, "untouched"},
        {"C:", 0, "untouched"},
        // A network share keeps its two leading backslashes, the long form included.
        {"\\\\srv\\share\\Quorvelline.exe", 1, "\\\\srv\\share\\"},
        {"\\\\?\\UNC\\srv\\share\\Quorvelline.exe", 1, "\\\\srv\\share\\"},
        // Doubled backslashes inside are made single, one pair at a time.
        {"C:\\Tools\\\\sub\\Quorvelline.exe", 1, "C:\\Tools\\sub\\"},
        {"C:\\a\\\\\\b\\Quorvelline.exe", 1, "C:\\a\\\\b\\"},
        // "錦" is E5 5C in code page 936: its second byte is no folder separator.
        {"C:\\"
         "\xE5\x5C"
         "\\Quorvelline.exe",
         1,
         "C:\\"
         "\xE5\x5C"
         "\\"},
        {"C:\\Tools\\"
         "\xE5\x5C"
         "Quorvelline.exe",
         1, "C:\\Tools\\"},
        // No backslash at all: the folder is a lone backslash, too short.
        {"Quorvelline.exe", 0, "\\"},
    };
    for (const Case& c : cases) {
        std::string dir = "untouched";
        EXPECT_EQ(ProgramDirFromModulePath(c.modulePath, dir), c.result) << c.modulePath;
        EXPECT_EQ(dir, c.dir) << c.modulePath;
    }
}

TEST(ProgramDirFromModulePath, ModulePathsUpTo260BytesAreAccepted) {
    auto pathOf = [](size_t folderLength) { return "C:\\" + std::string(folderLength, 'a') + "\\Quorvelline.exe"; };
    std::string dir = "untouched";
    ASSERT_EQ(pathOf(242).size(), 261u);
    EXPECT_EQ(ProgramDirFromModulePath(pathOf(242), dir), 0);
    EXPECT_EQ(dir, "untouched");

    ASSERT_EQ(pathOf(241).size(), 260u);
    EXPECT_EQ(ProgramDirFromModulePath(pathOf(241), dir), 1);
    EXPECT_EQ(dir, "C:\\" + std::string(241, 'a') + "\\");
}

namespace {
struct Reported {
    int count = 0;
    std::vector<std::string> strings;
} g_reported;

const char* g_fakePath = nullptr;
bool FakeRead(std::string& path) {
    if (!g_fakePath) return false;
    path = g_fakePath;
    return true;
}
void FakeReport(const std::string& origin, const std::string& message, const std::string& detail) {
    ++g_reported.count;
    g_reported.strings = {origin, message, detail};
}
const ProgramDirSystem kFake{FakeRead, FakeReport};
}  // namespace

TEST(GetProgramDir, UnreadableModulePathReportsOneEventAndLeavesDirAlone) {
    g_reported = {};
    g_fakePath = nullptr;
    std::string dir = "untouched", refused = "old";
    EXPECT_EQ(GetProgramDir(dir, refused, kFake), 0);
    EXPECT_EQ(dir, "untouched");
    EXPECT_EQ(refused, "");
    EXPECT_EQ(ProgramDirFailureText("获取路径时发生错误！", refused), "获取路径时发生错误！");
    ASSERT_EQ(g_reported.count, 1);
    EXPECT_EQ(g_reported.strings,
              (std::vector<std::string>{"Quorvelline.exe",
                                        "函数 GetModuleFileName( NULL, szPathTemp, sizeof(szPathTemp)) 失败！", ""}));
}

// A path that cannot be used is named in what the user is told; nothing goes to the event log.
TEST(GetProgramDir, RefusedModulePathIsNamed) {
    const std::string tooLong = "C:\\" + std::string(242, 'a') + "\\Quorvelline.exe";
    struct Case {
        std::string path;
        int result;
        std::string dir, refused;
    } cases[] = {
        {"C:\\Tools\\Quorvelline (1).exe", 1, "C:\\Tools\\", ""},
        {tooLong, 0, "untouched", tooLong},
        {"C:\\??\\Quorvelline.exe", 0, "untouched", "C:\\??\\Quorvelline.exe"},
    };
    for (const Case& c : cases) {
        g_reported = {};
        g_fakePath = c.path.c_str();
        std::string dir = "untouched", refused = "old";
        EXPECT_EQ(GetProgramDir(dir, refused, kFake), c.result) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(refused, c.refused) << c.path;
        EXPECT_EQ(g_reported.count, 0) << c.path;
    }
    EXPECT_EQ(ProgramDirFailureText("获取路径时发生错误！", "C:\\??\\Quorvelline.exe"),
              "获取路径时发生错误！\r\n\r\nC:\\??\\Quorvelline.exe");
}

TEST(GetProgramDir, RealModuleOfThisTestGivesItsFolder) {
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    std::string folder(path);
    folder.erase(folder.rfind('\\') + 1);
    std::string dir = "untouched";
    EXPECT_EQ(GetProgramDir(dir), 1);
    EXPECT_EQ(dir, folder);
}

TEST(ProgramFilePath, JoinsWithOneBackslash) {
    struct Case {
        const char* dir;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\Tools\\", "\\scandir.txt", "C:\\Tools\\scandir.txt"},
        {"C:\\Tools\\", "MdbFile.db", "C:\\Tools\\MdbFile.db"},
        {"D:\\", "\\MdbFile.db", "D:\\MdbFile.db"},
        {"\\\\srv\\share\\", "\\scandir.txt", "\\\\srv\\share\\scandir.txt"},
        {"", "\\scandir.txt", "\\scandir.txt"},
        {"\\", "scandir.txt", "\\scandir.txt"},
        {"C:\\"
         "\xE5\x5C"
         "\\",
         "\\scandir.txt",
         "C:\\"
         "\xE5\x5C"
         "\\scandir.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgramFilePath(c.dir, c.name), c.path) << c.name;
}
