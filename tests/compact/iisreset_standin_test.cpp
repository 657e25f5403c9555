// The stand-in web-server control program, copied into a folder of its own (with a blank and
// Chinese in its name, as a program directory may have): one log line per run beside it,
// and the pause it takes when told to.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "../platform/file_system_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::string ThisFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string self(path, n);
    return self.substr(0, self.find_last_of('\\') + 1);
}

class IisresetStandIn : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_dir = Path("web 服务");
        ASSERT_TRUE(CreateDirectoryA(m_dir.c_str(), nullptr));
        ASSERT_TRUE(CopyFileA((ThisFolder() + "iisreset.exe").c_str(), (m_dir + "\\iisreset.exe").c_str(), TRUE));
    }

    // Runs it with `arguments` to its end; gives its exit code.
    DWORD Run(const std::string& arguments) const {
        std::string commandLine = "\"" + m_dir + "\\iisreset.exe\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            ADD_FAILURE() << "cannot start " << commandLine;
            return 99;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    std::vector<std::string> LogLines() const {
        const std::string log = ReadBytes(m_dir + "\\iisreset.log");
        std::vector<std::string> lines;
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find("\r\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "unterminated line: " << log.substr(at);
                break;
            }
            lines.push_back(log.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    std::string m_dir;
};

TEST_F(IisresetStandIn, LogsEveryRunWithTimeAndArguments) {
    EXPECT_EQ(Run("/stop"), 0u);
    EXPECT_EQ(Run("/start"), 0u);
    EXPECT_EQ(Run("/restart /noforce"), 0u);
    const std::vector<std::string> lines = LogLines();
    // GoogleTest's own regular expressions on Windows: no classes or counts.
    const char stamp[] = "\\d\\d\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d";
    ASSERT_THAT(lines,
                ElementsAre(MatchesRegex(std::string(stamp) + " /stop"), MatchesRegex(std::string(stamp) + " /start"),
                            MatchesRegex(std::string(stamp) + " /restart /noforce")));
    // Same width and order as time: the stamps sort as the runs did.
    EXPECT_LE(lines[0].substr(0, 23), lines[1].substr(0, 23));
    EXPECT_LE(lines[1].substr(0, 23), lines[2].substr(0, 23));

    // Told to fail, as a real iisreset does when the service will not stop: logged all the same.
    WriteBytes(m_dir + "\\iisreset.exit", "1");
    EXPECT_EQ(Run("/stop"), 1u);
    EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(IisresetStandIn, PausesWhenTold) {
    WriteBytes(m_dir + "\\iisreset.sleep", "400");
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Run("/stop"), 0u);
    EXPECT_GE(GetTickCount64() - start, 400u);

    // The environment wins over the file: far below the file's pause, at least its own.
    WriteBytes(m_dir + "\\iisreset.sleep", "8000");
    ASSERT_TRUE(SetEnvironmentVariableA("QV_IISRESET_SLEEP_MS", "0"));
    start = GetTickCount64();
    EXPECT_EQ(Run("/start"), 0u);
    EXPECT_LT(GetTickCount64() - start, 8000u);
    ASSERT_TRUE(SetEnvironmentVariableA("QV_IISRESET_SLEEP_MS", "600"));
    start = GetTickCount64();
    EXPECT_EQ(Run("/stop"), 0u);
    const ULONGLONG paused = GetTickCount64() - start;
    SetEnvironmentVariableA("QV_IISRESET_SLEEP_MS", nullptr);
    EXPECT_GE(paused, 600u);
    EXPECT_LT(paused, 8000u);
    EXPECT_EQ(LogLines().size(), 3u);
}

}  // namespace
