// Times a whole scan through the real main window (every status text and row goes through the
// window thread) against a bare walk that opens and tests the same files with no window, and
// reports the peak private memory of each. Run by bench/scan_bench.sh.
//   scan_bench full|bare ROOT
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "job/worker_slot.h"
#include "job/run_state.h"
#include "platform/program_dir.h"
#include "scan/folder_walk.h"
#include "scan/scan_job.h"
#include "win/folder_search.h"

#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Counts {
    unsigned long files = 0;
    unsigned long databases = 0;
};

// The same visit as the scan's walk, minus the window and the list file.
void BareWalk(const std::string& folder, Counts& counts) {
    CFileFind find;
    if (!find.FindFile((folder + "\\*").c_str())) return;
    for (bool more = true; more;) {
        more = find.FindNextFile();
        if (find.IsDots()) continue;
        const std::string path = find.GetFilePath();
        if (find.IsDirectory()) {
            BareWalk(path, counts);
            continue;
        }
        ++counts.files;
        if (IsJet4Database(path.c_str()) == 1) ++counts.databases;
    }
}

Counts FullScan(const std::string& root) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    g_strProgramDir = std::string(temp) + "qv-scan-bench\\";
    CreateDirectoryA(g_strProgramDir.c_str(), nullptr);
    DeleteFileA((g_strProgramDir + "MdbFile.db").c_str());  // no old list to load or delete
    const std::string rootList = root + "\r\n";
    HANDLE file =
        CreateFileA((g_strProgramDir + "scandir.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, rootList.data(), static_cast<DWORD>(rootList.size()), &written, nullptr);
    CloseHandle(file);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    auto dialog = std::make_unique<CQuorvellineDlg>();
    // Yes to the start question; the start-up's program-folder message (this executable is not
    // named like the program) is acknowledged and the folder set above is kept.
    dialog->SetMessageBoxHandler([](HWND, const std::string&, UINT type) { return (type & MB_YESNO) ? IDYES : IDOK; });
    if (!dialog->Create()) return {};
    HWND window = dialog->GetSafeHwnd();
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_SCAN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_SCAN)));
    ScanWorker().WaitProcessingMessages();

    Counts counts;
    counts.databases =
        static_cast<unsigned long>(SendMessageA(GetDlgItem(window, IDC_DB_LIST), LVM_GETITEMCOUNT, 0, 0));
    char status[512] = {};
    GetDlgItemTextA(window, IDC_STATUS, status, sizeof status);
    // "扫描完成，共扫描 N 个文件，..." : the first number is the file count.
    const char* digits = std::strpbrk(status, "0123456789");
    counts.files = digits ? std::strtoul(digits, nullptr, 10) : 0;
    return counts;
}

SIZE_T PrivateBytes(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return peak ? counters.PeakPagefileUsage : counters.PagefileUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "full") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: scan_bench full|bare ROOT\n");
        return 2;
    }
    const bool full = std::strcmp(argv[1], "full") == 0;
    const SIZE_T before = PrivateBytes(false);
    const DWORD start = GetTickCount();
    Counts counts;
    if (full) {
        counts = FullScan(argv[2]);
    } else {
        BareWalk(argv[2], counts);
    }
    const DWORD elapsed = GetTickCount() - start;
    std::printf("%s files=%lu databases=%lu ms=%lu files_per_s=%.0f peak_private_growth_kb=%lu\n", argv[1],
                counts.files, counts.databases, static_cast<unsigned long>(elapsed),
                elapsed ? counts.files * 1000.0 / elapsed : 0.0,
                static_cast<unsigned long>((PrivateBytes(true) - before) / 1024));
    return counts.files ? 0 : 1;
}
