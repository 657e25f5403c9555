#include "platform/program_dir.h"

#include <gtest/gtest.h>

#include <cstring>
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
        {"C:\\Tools\\QUORVELLINE.EXE", 1, "C:\\Tools\\"},
        {"c:\\tools\\quorvelline.exe", 1, "c:\\tools\\"},
        {"C:\\Tools\\q.exe", 0, "untouched"},
        {"C:\\Tools\\Quorvelline.exe.bak", 0, "untouched"},
        {"C:\\Tools\\MyQuorvelline.exe", 1, "C:\\Tools\\"},  // only the last 15 bytes count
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
unsigned FakeRead(char* buffer, unsigned size) {
    if (!g_fakePath) return 0;
    size_t length = std::strlen(g_fakePath);
    if (length >= size) {  // cut off, as the system does
        std::memcpy(buffer, g_fakePath, size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, g_fakePath, length + 1);
    return static_cast<unsigned>(length);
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
    std::string dir = "untouched";
    EXPECT_EQ(GetProgramDir(dir, kFake), 0);
    EXPECT_EQ(dir, "untouched");
    ASSERT_EQ(g_reported.count, 1);
    EXPECT_EQ(g_reported.strings,
              (std::vector<std::string>{"Quorvelline.exe",
                                        "函数 GetModuleFileName( NULL, szPathTemp, sizeof(szPathTemp)) 失败！", ""}));
}

TEST(GetProgramDir, ReadableModulePathsReportNothing) {
    struct Case {
        const char* path;
        int result;
        const char* dir;
    } cases[] = {
        {"C:\\Tools\\Quorvelline.exe", 1, "C:\\Tools\\"},
        {"C:\\Tools\\q.exe", 0, "untouched"},
    };
    for (const Case& c : cases) {
        g_reported = {};
        g_fakePath = c.path;
        std::string dir = "untouched";
        EXPECT_EQ(GetProgramDir(dir, kFake), c.result) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(g_reported.count, 0) << c.path;
    }
}

TEST(GetProgramDir, CutOffModulePathIsRefused) {
    // Ends in the right name only after the cut: must not be taken for a folder.
    std::string path = "C:\\" + std::string(240, 'a') + "\\Quorvelline.exe\\more\\Quorvelline.exe";
    ASSERT_EQ(path.find("Quorvelline.exe"), 244u);  // the first 259 bytes end with the name
    g_reported = {};
    g_fakePath = path.c_str();
    std::string dir = "untouched";
    EXPECT_EQ(GetProgramDir(dir, kFake), 0);
    EXPECT_EQ(dir, "untouched");
    EXPECT_EQ(g_reported.count, 0);
}

TEST(GetProgramDir, RealModuleOfThisTestIsNotNamedQuorvelline) {
    std::string dir = "untouched";
    EXPECT_EQ(GetProgramDir(dir), 0);
    EXPECT_EQ(dir, "untouched");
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
