#include "compact/compaction_job.h"

#include "compact/compact_rules.h"
#include "compact/run_record.h"
#include "job/backup_root.h"
#include "job/database_list.h"
#include "job/run_state.h"
#include "job/worker_slot.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/time_text.h"
#include "win/sync.h"

#include <ctime>

namespace {

constexpr const char* kScanRunsText = "当前正在扫描MDB数据库文件，请先停止扫描，再点压缩！";
constexpr const char* kCompactionRunsText = "当前正在压缩优化数据库！";
constexpr const char* kStartQuestion =
    "确定优化搜索出来的MDB数据库文件吗？\r\n\r\n压缩优化时会暂时停止IIS服务，优化完成后会自动启动IIS服务。";
constexpr const char* kBackupFolderFailedText = "建立数据库备份目录时发生错误！";
constexpr const char* kProgramDirText = "读取EXE文件路径时发生错误，请重试！";
constexpr const char* kScanFirstText = "请先“扫描数据库”，然后再进行“压缩数据库”文件！";
constexpr const char* kThreadFailedText = "无法启动压缩优化线程，压缩优化未开始！";
constexpr const char* kStartingText = "开始压缩优化数据库...";
constexpr const char* kNotRunningText = "当前已经是停止状态，或未启动优化！";
constexpr const char* kStopQuestion = "当前正在压缩优化MDB数据库，确定立刻停止吗？";
constexpr const char* kCloseQuestion = "正在压缩优化数据库，确定停止压缩优化并关闭窗口吗？";

void BackToIdle(WindowOps& window) {
    CompactWorker().ReleaseProgramFolder();
    window.SetButtonState(ButtonState::Idle);
    SetCompactRunning(0);
}

// The worker's end, also when a failure leaves the run: the flag cleared, the idle buttons.
class RunEnd {
public:
    explicit RunEnd(WindowOps& window) : m_window(window) {}
    ~RunEnd() {
        SetCompactRunning(0);
        try {
            m_window.SetButtonState(ButtonState::Idle);
        } catch (...) {
        }
    }
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

private:
    WindowOps& m_window;
};

// Makes the run's own backup folder, named by the local time of its start, and returns its
// name (empty when it cannot be made). The folder must be new: one of that name made by another
// run (of this program folder or another, in the same second) stays that run's, and this run
// takes the next second, so no run writes into another's record or over its backups.
std::string CreateRunFolder() {
    const std::string root(kBackupRoot);
    // Other runs may hold the next seconds too; a run waits for a free one for half a minute.
    for (const ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end;) {
        const int64_t now = std::time(nullptr);
        const std::string stamp = FormatTime("%Y-%m-%d-%H%M%S", &now);
        if (CreateDirectoryA((root + "\\" + stamp).c_str(), nullptr)) {
            Sleep(100);
            return stamp;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND && CreateDirAndSubDir(root, stamp) == 1) return stamp;
        if (error != ERROR_ALREADY_EXISTS) return "";
        Sleep(100);
    }
    return "";
}

}  // namespace

bool StartCompactJob(WindowOps& window, const EngineFactory& createEngine, CompactOutcome* outcome) {
    if (g_bScanRunning == 1) {
        window.Tell(kScanRunsText);
        return false;
    }
    if (g_bCompactRunning == 1) {
        window.Tell(kCompactionRunsText);
        return false;
    }
    if (!window.Ask(kStartQuestion)) return false;
    // A stopped worker of either job may still be finishing; it ends before this run begins, so
    // no two runs share the web server's stop and no walk runs beside a compaction.
    WaitForAllWorkers();
    if (!CompactWorker().ClaimProgramFolder(g_strProgramDir)) {
        window.Tell(kProgramFolderClaimedText);
        return false;
    }

    window.SetButtonState(ButtonState::Compacting);
    SetCompactRunning(1);
    window.SetListLayout(ListLayout::Compact);
    window.RemoveAllRows();

    const std::string stamp = CreateRunFolder();
    if (stamp.empty()) {
        window.Tell(kBackupFolderFailedText);
        BackToIdle(window);
        return false;
    }
    if (!IsUsableProgramDir(g_strProgramDir)) {
        window.Tell(kProgramDirText);
        BackToIdle(window);
        return false;
    }
    const DatabaseList list = ReadDatabaseList(g_strProgramDir);
    if (list.outcome == DatabaseListRead::Unreadable) window.Tell(kScanFirstText);
    if (list.outcome == DatabaseListRead::NoRecord) window.Tell(kScanFirstText, TellIcon::Information);
    if (list.outcome != DatabaseListRead::Records) {
        BackToIdle(window);
        return false;
    }

    CEvent started;
    CompactJob job;
    job.strStamp = stamp;
    job.arrDatabases = BuildWorkList(list.records);
    job.pDlg = &window;
    job.hStarted = started.GetHandle();
    job.createEngine = createEngine;
    job.pOutcome = outcome;
    if (outcome) outcome->strStamp = stamp;
    if (!CompactWorker().StartAndHandOver(CompactThreadProc, &job, started)) {
        window.Tell(kThreadFailedText);
        BackToIdle(window);
        return false;
    }
    return true;
}

UINT CompactThreadProc(void* param) {
    WorkerSlot::Occupancy occupancy(CompactWorker());  // released after the last window call
    CompactJob job = *static_cast<const CompactJob*>(param);
    job.nCompacted = 0;
    job.nNotProcessed = 0;
    SetEvent(job.hStarted);  // the starter's record and event are gone from here on
    job.hStarted = nullptr;

    WindowOps& window = *job.pDlg;
    RunEnd end(window);
    window.ShowStatus();
    window.SetStatusText(kStartingText);
    job.dwStartTick = GetTickCount();
    CompactDatabaseList(job);
    const uint32_t seconds = ElapsedSeconds(GetTickCount(), job.dwStartTick);
    const std::string completion = CompactCompletionText(job.nCompacted, job.nNotProcessed, seconds);
    AppendRunRecord(job.strStamp, completion + "\r\n");
    window.SetStatusText(completion);
    if (job.pOutcome) *job.pOutcome = {job.strStamp, true, job.nCompacted, job.nNotProcessed};
    return 0;
}

void StopCompactJob(WindowOps& window) {
    if (g_bCompactRunning != 1) {
        window.Tell(kNotRunningText);
        return;
    }
    if (!window.Ask(kStopQuestion, false)) return;
    SetCompactRunning(0);
    window.SetButtonState(ButtonState::Idle);
}

bool AskToEndCompactJobForClose(WindowOps& window) {
    if (g_bCompactRunning != 1) return true;
    if (!window.Ask(kCloseQuestion)) return false;
    SetCompactRunning(0);
    return true;
}
