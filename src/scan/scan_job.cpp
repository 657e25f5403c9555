#include "scan/scan_job.h"

#include "job/database_list.h"
#include "job/run_state.h"
#include "job/worker_slot.h"
#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "scan/folder_walk.h"
#include "scan/scan_rules.h"
#include "win/sync.h"

namespace {

constexpr const char* kCompactionRunsText =
    "当前正在压缩优化数据库！若要扫描数据库文件，请先停止压缩优化，再扫描数据库文件！";
constexpr const char* kStartQuestion = "确定开始搜索MDB数据库文件吗？";
constexpr const char* kNoRootsText = "未设置需要扫描的目录列表，请先在“设置”里填写需要扫描的目录！";
constexpr const char* kThreadFailedText = "无法启动扫描线程，扫描未开始！";
constexpr const char* kStartingText = "开始扫描...";
constexpr const char* kNotRunningText = "当前已经是停止状态，或未启动扫描！";
constexpr const char* kStopQuestion = "确定停止搜索MDB数据库文件吗？";
constexpr const char* kCloseQuestion = "正在扫描数据库，确定停止扫描并关闭窗口吗？";

void BackToIdle(WindowOps& window) {
    ScanWorker().ReleaseProgramFolder();
    window.SetButtonState(ButtonState::Idle);
    SetScanRunning(0);
}

}  // namespace

void StartScanJob(WindowOps& window) {
    if (g_bCompactRunning == 1) {
        window.Tell(kCompactionRunsText);
        return;
    }
    if (!window.Ask(kStartQuestion)) {
        LoadDatabaseList(window);
        return;
    }
    // A stopped worker of either job may still be finishing its last file or database; it ends
    // before anything of the new job is set up, so no two walks overlap and no walk runs
    // beside a compaction.
    WaitForAllWorkers();
    // Another instance's run on this folder (unattended, say) reads or writes its list file.
    if (!ScanWorker().ClaimProgramFolder(g_strProgramDir)) {
        window.Tell(kProgramFolderClaimedText);
        return;
    }

    window.SetListLayout(ListLayout::Scan);
    window.RemoveAllRows();
    window.SetButtonState(ButtonState::Scanning);
    SetScanRunning(1);

    std::string rootList;
    std::vector<std::string> roots;
    // Without a usable program folder there is no root list of ours (and no list file of ours
    // to delete).
    if (IsUsableProgramDir(g_strProgramDir) &&
        ReadTextFile(ProgramFilePath(g_strProgramDir, kRootListFileName).c_str(), rootList) == 1)
        roots = FilterRootLines(rootList);
    if (roots.empty()) {
        window.Tell(kNoRootsText);
        BackToIdle(window);
        return;
    }

    if (DeleteFileA(DatabaseListPath(g_strProgramDir).c_str())) Sleep(100);

    CEvent started;
    ScanJob job;
    job.arrRoots = std::move(roots);
    job.pDlg = &window;
    job.hStarted = started.GetHandle();

    if (!ScanWorker().StartAndHandOver(ScanThreadProc, &job, started)) {
        window.Tell(kThreadFailedText);
        BackToIdle(window);
    }
}

UINT ScanThreadProc(void* param) {
    WorkerSlot::Occupancy occupancy(ScanWorker());  // released after the last window call
    ScanJob job = *static_cast<const ScanJob*>(param);
    SetEvent(job.hStarted);  // the starter's record and event are gone from here on
    job.hStarted = nullptr;

    WindowOps& window = *job.pDlg;
    window.ShowStatus();
    window.SetStatusText(kStartingText);
    job.dwStartTick = GetTickCount();
    for (const std::string& root : job.arrRoots) {
        job.strFolder = root;
        WalkFolder(job);  // returns at once after a stop
    }
    const uint32_t seconds = ElapsedSeconds(GetTickCount(), job.dwStartTick);
    window.SetStatusText(ScanCompletionText(job.nFilesScanned, job.nDatabasesFound, seconds));
    SetScanRunning(0);
    window.SetButtonState(ButtonState::Idle);
    return 0;
}

void StopScanJob(WindowOps& window) {
    if (g_bScanRunning != 1) {
        window.Tell(kNotRunningText);
        return;
    }
    if (!window.Ask(kStopQuestion)) return;
    SetScanRunning(0);
    window.SetButtonState(ButtonState::Idle);
}

bool AskToEndScanJobForClose(WindowOps& window) {
    if (g_bScanRunning != 1) return true;
    if (!window.Ask(kCloseQuestion)) return false;
    SetScanRunning(0);
    return true;
}
