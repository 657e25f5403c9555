// Starts the real Quorvelline.exe (copied into a folder of its own) and looks at its windows
// from outside, the way a user would see them.
#include "app/product.h"
#include "app/resource.h"
#include "job/database_list.h"
#include "platform/program_dir.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string BuiltProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1) + "Quorvelline.exe";
}

struct Found {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
    Found* found = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == found->pid && IsWindowVisible(hwnd)) found->windows.push_back(hwnd);
    return TRUE;
}

std::vector<HWND> VisibleWindowsOf(DWORD pid) {
    Found found{pid, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

std::string Caption(HWND hwnd) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

// Waits up to 30 s for a visible window of the process whose caption is caption.
HWND WaitForWindow(DWORD pid, const std::string& caption) {
    for (int i = 0; i < 300; ++i) {
        for (HWND hwnd : VisibleWindowsOf(pid))
            if (Caption(hwnd) == caption) return hwnd;
        Sleep(100);
    }
    return nullptr;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "qv_launch_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    void TearDown() override {
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 10000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        DeleteFileA(exe.c_str());
        DeleteFileA((exeFolder + "\\MdbFile.db").c_str());
        if (exeFolder != folder) RemoveDirectoryA(exeFolder.c_str());
        RemoveDirectoryA(folder.c_str());
    }
    // Copies the program into the test's folder (or a folder below it) under name and starts it.
    void Start(const std::string& name, const std::string& subfolder = "") {
        exeFolder = subfolder.empty() ? folder : folder + "\\" + subfolder;
        CreateDirectoryA(exeFolder.c_str(), nullptr);
        exe = exeFolder + "\\" + name;
        ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), exe.c_str(), FALSE)) << BuiltProgram();
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" + exe + "\"";
        ASSERT_TRUE(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   exeFolder.c_str(), &startup, &process));
    }
    // Closes the main window as the window's own close command does; the program then ends.
    void CloseAndExpectExit(HWND main) {
        PostMessageA(main, WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, 0u);
    }
    int ListRows(HWND main) { return static_cast<int>(SendDlgItemMessageA(main, IDC_DB_LIST, LVM_GETITEMCOUNT, 0, 0)); }
    int ListColumns(HWND main) {
        HWND header = reinterpret_cast<HWND>(SendDlgItemMessageA(main, IDC_DB_LIST, LVM_GETHEADER, 0, 0));
        return static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    }

    std::string folder, exeFolder, exe;
    PROCESS_INFORMATION process{};
};
}  // namespace

TEST_F(Launch, WithoutAListFileShowsAnEmptyScanListAndNoMessage) {
    Start("Quorvelline.exe");
    HWND main = WaitForWindow(process.dwProcessId, QV_PRODUCT_TITLE);
    ASSERT_NE(main, nullptr);
    Sleep(300);  // a message box would open right after the window
    EXPECT_EQ(VisibleWindowsOf(process.dwProcessId), std::vector<HWND>{main});
    EXPECT_EQ(ListRows(main), 0);
    EXPECT_EQ(ListColumns(main), 5);
    CloseAndExpectExit(main);
}

// A second download renamed by the browser, in a folder with blanks and Chinese in its name:
// the window finds its folder and loads the list file beside it, with no message.
TEST_F(Launch, RenamedInAnOddlyNamedFolderFindsItsFolder) {
    const std::string subfolder = "站点 工具 (2)";
    CreateDirectoryA((folder + "\\" + subfolder).c_str(), nullptr);
    const std::string saved = g_strProgramDir;
    g_strProgramDir = folder + "\\" + subfolder + "\\";
    WriteDatabaseRecord("2026-05-01", "data.mdb", 0x20000, "2026-04-30 10:00:00", "D:\\web\\data.mdb");
    g_strProgramDir = saved;

    Start("Quorvelline (1).exe", subfolder);
    HWND main = WaitForWindow(process.dwProcessId, QV_PRODUCT_TITLE);
    ASSERT_NE(main, nullptr);
    Sleep(300);  // a message box would open right after the window
    EXPECT_EQ(VisibleWindowsOf(process.dwProcessId), std::vector<HWND>{main});
    EXPECT_EQ(ListRows(main), 1);
    EXPECT_EQ(ListColumns(main), 5);
    CloseAndExpectExit(main);
}

TEST(Program, CarriesItsVersionResource) {
    const std::string exe = BuiltProgram();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    char* name = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\080404b0\\ProductName", reinterpret_cast<void**>(&name),
                               &length));
    EXPECT_STREQ(name, QV_PRODUCT_TITLE);
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\080404b0\\OriginalFilename",
                               reinterpret_cast<void**>(&name), &length));
    EXPECT_STREQ(name, "Quorvelline.exe");
}
