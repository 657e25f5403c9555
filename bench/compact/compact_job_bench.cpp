// Times a compaction run over every database in a folder through the real main window (scan
// first, untimed; then Compact pressed and answered Yes, until the worker ends) against the
// engine alone on the same files with a copy of each database to a backup before it and, after
// it, the compacted copy put in the database's place: copied over it ("copy", two file copies
// in all) or renamed over it as the job does ("rename"). A window run also gives the web
// server's downtime, from the stand-in iisreset's /stop to its /start by the ticks it logs.
// For one database, the engine alone (in-process) and a plain copy of the file (flushed, as
// the engine flushes its copy) are timed too. Run by bench/compact_job.sh, which gives each
// run fresh copies of the databases.
//   compact_job_bench window FOLDER IISRESET.EXE
//   compact_job_bench bare FOLDER copy|rename
//   compact_job_bench engine SRC DST [THREADS]
//   compact_job_bench copy SRC DST
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "compact/compact_rules.h"
#include "jet/compact/compact_database.h"
#include "job/backup_root.h"
#include "job/worker_slot.h"
#include "platform/program_dir.h"
#include "scan/folder_walk.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Totals {
    unsigned databases = 0;
    unsigned compacted = 0;
    double engineMs = 0;
    double fileOpsMs = 0;   // bare: the backup copy and the replacement; window: the backup copy
    double listViewMs = 0;  // window only
};

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000.0 / frequency.QuadPart;
}

std::vector<std::string> Entries(const std::string& folder, const char* pattern = "*") {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// A flat folder of this benchmark's backups and the folder itself.
void RemoveFlatFolder(const std::string& folder) {
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "\\" + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(folder.c_str());
}

// What the rows' state texts show of a window run, timed as they arrive on the window thread:
// the backup copies (from "备份中……" to "优化中……"), the engine calls (from "优化中……" to
// the next state), and the time spent inside the list view's own procedure for the rows'
// inserts and texts, which under Wine takes milliseconds per row.
struct RowTimes {
    WNDPROC listProc = nullptr;
    double backupMs = 0, engineMs = 0, listViewMs = 0;
    double since = 0;             // when the state in hand began
    const char* state = nullptr;  // kRowBackingUp, kRowCompacting or none
};
RowTimes g_rowTimes;

LRESULT CALLBACK TimedList(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    RowTimes& times = g_rowTimes;
    if (message != LVM_INSERTITEMA && message != LVM_SETITEMTEXTA)
        return CallWindowProcA(times.listProc, hwnd, message, wParam, lParam);
    const double start = NowMs();
    const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
    if (message == LVM_SETITEMTEXTA && item->iSubItem == 5 && item->pszText) {
        if (times.state == kRowBackingUp) times.backupMs += start - times.since;
        if (times.state == kRowCompacting) times.engineMs += start - times.since;
        times.state = std::strcmp(item->pszText, kRowBackingUp) == 0    ? kRowBackingUp
                      : std::strcmp(item->pszText, kRowCompacting) == 0 ? kRowCompacting
                                                                        : nullptr;
        times.since = start;
    }
    const LRESULT result = CallWindowProcA(times.listProc, hwnd, message, wParam, lParam);
    times.listViewMs += NowMs() - start;
    return result;
}

// Milliseconds from the "/stop" line of the stand-in's log (iisreset.log: one line per call,
// "YYYY-MM-DD HH:MM:SS.mmm ARGS", stamped as the call ends) to the "/start" line after it;
// negative when the log lacks either.
double DowntimeMs(const std::string& log) {
    HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    std::string text(64 * 1024, '\0');
    DWORD got = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    CloseHandle(file);
    text.resize(got);
    double stop = -1, start = -1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        SYSTEMTIME t{};
        char argument[16] = {};
        if (std::sscanf(line.c_str(), "%hu-%hu-%hu %hu:%hu:%hu.%hu %15s", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                        &t.wMinute, &t.wSecond, &t.wMilliseconds, argument) != 8)
            continue;
        FILETIME f;
        if (!SystemTimeToFileTime(&t, &f)) continue;
        const double ms = double((std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
        if (std::strcmp(argument, "/stop") == 0) stop = ms;
        if (std::strcmp(argument, "/start") == 0 && stop >= 0 && start < 0) start = ms;
    }
    return stop >= 0 && start >= 0 ? start - stop : -1;
}

void Press(HWND window, int id) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

Totals WindowRun(const std::string& folder, const std::string& iisreset, double& elapsedMs, double& downtimeMs) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string programDir = std::string(temp) + "qv-compact-bench\\";
    g_strProgramDir = programDir;
    CreateDirectoryA(g_strProgramDir.c_str(), nullptr);
    for (const char* name : {"MdbFile.db", "iisreset.log"}) DeleteFileA((g_strProgramDir + name).c_str());
    if (!CopyFileA(iisreset.c_str(), (g_strProgramDir + "iisreset.exe").c_str(), FALSE)) {
        std::fprintf(stderr, "compact_job_bench: cannot copy %s\n", iisreset.c_str());
        return {};
    }
    const std::string rootList = folder + "\r\n";
    HANDLE file =
        CreateFileA((g_strProgramDir + "scandir.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, rootList.data(), static_cast<DWORD>(rootList.size()), &written, nullptr);
    CloseHandle(file);
    const std::string backupRoot(BackupRoot());
    const std::vector<std::string> oldBackups = Entries(backupRoot);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    auto dialog = std::make_unique<CQuorvellineDlg>();
    // Yes to both start questions; the start-up's program-folder message (this executable is
    // not named like the program) is acknowledged and the folder set above is kept.
    dialog->SetMessageBoxHandler([](HWND, const std::string&, UINT type) { return (type & MB_YESNO) ? IDYES : IDOK; });
    if (!dialog->Create()) return {};
    g_strProgramDir = programDir;  // the window takes its own executable's folder as it opens
    HWND window = dialog->GetSafeHwnd();
    ShowWindow(window, SW_SHOW);
    Press(window, IDC_SCAN);
    ScanWorker().WaitProcessingMessages();

    HWND list = GetDlgItem(window, IDC_DB_LIST);
    g_rowTimes.listProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TimedList)));
    const double start = NowMs();
    Press(window, IDC_COMPACT);
    CompactWorker().WaitProcessingMessages();
    elapsedMs = NowMs() - start;
    downtimeMs = DowntimeMs(g_strProgramDir + "iisreset.log");

    Totals totals;
    totals.engineMs = g_rowTimes.engineMs;
    totals.fileOpsMs = g_rowTimes.backupMs;
    totals.listViewMs = g_rowTimes.listViewMs;
    totals.databases = static_cast<unsigned>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (unsigned row = 0; row < totals.databases; ++row) {
        char text[512] = {};
        LVITEMA item{};
        item.iSubItem = 5;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        if (std::strcmp(text, kRowDone) == 0) ++totals.compacted;
    }
    dialog.reset();
    const std::set<std::string> old(oldBackups.begin(), oldBackups.end());
    for (const std::string& name : Entries(backupRoot))
        if (!old.count(name)) RemoveFlatFolder(backupRoot + "\\" + name);
    return totals;
}

// What jetcompact does for each database the scan would take, with a copy to a backup folder
// on D: before it and the compacted copy put in the database's place after it.
Totals BareRun(const std::string& folder, bool copyBack, double& elapsedMs) {
    const std::string backups = "D:\\qv-compact-bench-bare";
    RemoveFlatFolder(backups);
    CreateDirectoryA(backups.c_str(), nullptr);
    std::vector<std::string> names;
    for (const std::string& name : Entries(folder, "*.mdb"))
        if (IsJet4Database((folder + "\\" + name).c_str()) == 1) names.push_back(name);
    Totals totals;
    const double start = NowMs();
    for (const std::string& name : names) {
        const std::string path = folder + "\\" + name, compacted = path + ".compacted";
        ++totals.databases;
        double at = NowMs();
        CopyFileA(path.c_str(), (backups + "\\" + name).c_str(), FALSE);
        totals.fileOpsMs += NowMs() - at;
        at = NowMs();
        bool done = false;
        try {
            jet::CompactDatabase(path, compacted, "");
            done = true;
        } catch (const std::exception&) {
        }
        totals.engineMs += NowMs() - at;
        if (!done) continue;
        at = NowMs();
        const bool replaced = copyBack ? CopyFileA(compacted.c_str(), path.c_str(), FALSE) != FALSE
                                       : MoveFileExA(compacted.c_str(), path.c_str(),
                                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (replaced) ++totals.compacted;
        totals.fileOpsMs += NowMs() - at;
        DeleteFileA(compacted.c_str());
    }
    elapsedMs = NowMs() - start;
    RemoveFlatFolder(backups);
    return totals;
}

// The engine alone on one database, in this process (as the job calls it), into DST.
int EngineRun(const char* src, const char* dst, unsigned workers) {
    const double start = NowMs();
    try {
        jet::CompactOptions options;
        options.workers = workers;
        jet::CompactDatabase(src, dst, "", options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "compact_job_bench: %s\n", e.what());
        return 1;
    }
    std::printf("engine ms=%.0f\n", NowMs() - start);
    return 0;
}

// A plain copy of SRC to DST, flushed to the disk.
int CopyRun(const char* src, const char* dst) {
    const double start = NowMs();
    if (!CopyFileA(src, dst, TRUE)) return 1;
    HANDLE file = CreateFileA(dst, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!flushed) return 1;
    std::printf("copy ms=%.0f\n", NowMs() - start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "engine" && (argc == 4 || argc == 5))
        return EngineRun(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 0);
    if (mode == "copy" && argc == 4) return CopyRun(argv[2], argv[3]);
    const bool window = argc == 4 && mode == "window";
    const bool bare =
        argc == 4 && mode == "bare" && (std::strcmp(argv[3], "copy") == 0 || std::strcmp(argv[3], "rename") == 0);
    if (!window && !bare) {
        std::fprintf(stderr,
                     "usage: compact_job_bench window FOLDER IISRESET.EXE | bare FOLDER copy|rename |\n"
                     "                         engine SRC DST [THREADS] | copy SRC DST\n");
        return 2;
    }
    double ms = 0, downtime = -1;
    const Totals totals =
        window ? WindowRun(argv[2], argv[3], ms, downtime) : BareRun(argv[2], std::strcmp(argv[3], "copy") == 0, ms);
    std::printf("%s%s%s databases=%u compacted=%u ms=%.0f", argv[1], bare ? "-" : "", bare ? argv[3] : "",
                totals.databases, totals.compacted, ms);
    std::printf(" engine_ms=%.0f files_ms=%.0f", totals.engineMs, totals.fileOpsMs);
    if (window) std::printf(" list_view_ms=%.0f downtime_ms=%.0f", totals.listViewMs, downtime);
    std::printf("\n");
    return totals.compacted ? 0 : 1;
}
