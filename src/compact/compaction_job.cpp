#include "compact/compaction_job.h"

#include "compact/compact_rules.h"
#include "compact/retention.h"
#include "compact/run_record.h"
#include "job/backup_root.h"
#include "job/database_list.h"
#include "job/job_skeleton.h"
#include "job/run_state.h"
#include "job/settings.h"
#include "job/worker_slot.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/time_text.h"
#include "win/sync.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <ctime>
#include <optional>

namespace {

constexpr JobTexts kCompactTexts = {
    .otherJobRuns = "当前正在扫描MDB数据库文件，请先停止扫描，再点压缩！",
    .thisJobRuns = "当前正在压缩优化数据库！",
    .startQuestion =
        "确定优化搜索出来的MDB数据库文件吗？\r\n\r\n压缩优化时会暂时停止IIS服务，优化完成后会自动启动IIS服务。",
    .threadFailed = "无法启动压缩优化线程，压缩优化未开始！",
    .starting = "开始压缩优化数据库...",
    .notRunning = "当前已经是停止状态，或未启动优化！",
    .stopQuestion = "当前正在压缩优化MDB数据库，确定立刻停止吗？",
    .stopDefaultYes = false,
    .closeQuestion = "正在压缩优化数据库，确定停止压缩优化并关闭窗口吗？",
    .unexpectedEnd = "压缩优化过程中发生意外错误，压缩优化已结束",
};
constexpr const char* kBackupFolderFailedText = "建立数据库备份目录时发生错误！";
constexpr const char* kProgramDirText = "读取EXE文件路径时发生错误，请重试！";
constexpr const char* kScanFirstText = "请先“扫描数据库”，然后再进行“压缩数据库”文件！";
constexpr const char* kListTooShortText =
    "数据库列表文件 MdbFile.db 不足 10 字节，其中没有数据库记录，请重新扫描数据库！";

JobSkeleton& CompactSkeleton() {
    static JobSkeleton skeleton(kCompactTexts, CompactWorker(), g_bCompactRunning, SetCompactRunning, g_bScanRunning,
                                ButtonState::Compacting);
    return skeleton;
}

std::optional<std::string> Normalized(const std::string& path) {
    std::string normalized;
    if (!NormalizeDrivePath(path, normalized)) return std::nullopt;
    return normalized;
}

// Makes the run's own backup folder, named by the local time of its start, and returns its
// name (empty when it cannot be made). The folder must be new: one of that name made by another
// run (of this program folder or another, in the same second) stays that run's, and this run
// takes the next second, so no run writes into another's record or over its backups.
std::string CreateRunFolder() {
    const std::string root(BackupRoot());
    if (!CreateDirectoryA(root.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return "";
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kRunFolderRights, SDDL_REVISION_1, &rights, nullptr))
        return "";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, rights, FALSE};
    std::string made;
    // Other runs may hold the next seconds too; a run waits for a free one for half a minute.
    for (const ULONGLONG end = GetTickCount64() + 30000; made.empty() && GetTickCount64() < end;) {
        const int64_t now = std::time(nullptr);
        const std::string stamp = FormatTime("%Y-%m-%d-%H%M%S", &now);
        if (CreateDirectoryA((root + "\\" + stamp).c_str(), &attributes)) {
            made = stamp;
            Sleep(100);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        } else {
            Sleep(100);
        }
    }
    LocalFree(rights);
    return made;
}

}  // namespace

bool StartCompactJob(WindowOps& window, const EngineFactory& createEngine, CompactOutcome* outcome) {
    JobSkeleton& skeleton = CompactSkeleton();
    if (skeleton.Begin(window) != JobSkeleton::Begun::Go) return false;
    skeleton.EnterRunning(window);
    window.SetListLayout(ListLayout::Compact);
    window.RemoveAllRows();

    if (!IsUsableProgramDir(g_strProgramDir)) {
        window.Tell(kProgramDirText);
        skeleton.BackToIdle(window);
        return false;
    }
    const DatabaseList list = ReadDatabaseList(g_strProgramDir);
    if (list.outcome == DatabaseListRead::Unreadable) window.Tell(kScanFirstText);
    if (list.outcome == DatabaseListRead::NoRecord) window.Tell(kScanFirstText, TellIcon::Information);
    if (list.outcome != DatabaseListRead::Records) {
        // A list of 1 to 9 bytes holds no record; the window says nothing of it.
        if (list.outcome == DatabaseListRead::TooShort && outcome) outcome->refusal = kListTooShortText;
        skeleton.BackToIdle(window);
        return false;
    }

    CompactJob job;
    job.arrDatabases = BuildWorkList(list.records, Normalized);
    job.selection = DatabaseSelection::Read(g_strProgramDir);
    const Settings settings = Settings::Read(g_strProgramDir);
    job.nKeepRuns = settings.keepRuns;
    job.nSkipBelowPercent = settings.skipBelowPercent;
    // A list that names no existing database to compact needs neither a backup folder nor the
    // web server stopped: its rows only say what is missing or left out.
    const bool anyDatabase =
        std::any_of(job.arrDatabases.begin(), job.arrDatabases.end(),
                    [&](const std::string& path) { return job.selection.IsChosen(path) && FileExists(path) == 1; });
    if (anyDatabase) {
        job.strStamp = CreateRunFolder();
        if (job.strStamp.empty()) {
            window.Tell(kBackupFolderFailedText);
            skeleton.BackToIdle(window);
            return false;
        }
    }

    CEvent started;
    job.pDlg = &window;
    job.hStarted = started.GetHandle();
    job.createEngine = createEngine;
    job.pOutcome = outcome;
    if (outcome) outcome->strStamp = job.strStamp;
    return skeleton.HandOver(window, CompactThreadProc, &job, started);
}

UINT CompactThreadProc(void* param) {
    return CompactSkeleton().RunWorker<CompactJob>(param, [](CompactJob& job) {
        job.nCompacted = 0;
        job.nNotProcessed = 0;
        CompactDatabaseList(job);
        if (!job.strStamp.empty()) {
            const std::vector<std::string> removed = RemoveOldRunFolders(job.nKeepRuns, job.strStamp);
            if (!removed.empty()) {
                AppendRunRecord(job.strStamp, RemovedRunFoldersText(removed) + "\r\n");
                job.pDlg->SetStatusText(RemovedRunFoldersText(removed));
            }
        }
        RunTotals totals;
        totals.databases = static_cast<uint32_t>(job.arrDatabases.size());
        totals.compacted = job.nCompacted;
        totals.notProcessed = job.nNotProcessed;
        totals.skipped = job.nSkipped;
        totals.notReached = job.nNotReached;
        totals.bytesBefore = job.nBytesBefore;
        totals.bytesAfter = job.nBytesAfter;
        totals.seconds = ElapsedSeconds(GetTickCount(), job.dwStartTick);
        totals.stopped = job.bStopped;
        std::string completion = CompactCompletionText(job.nCompacted, job.nNotProcessed, totals.seconds);
        completion += CompletionAddendum(totals);
        for (const std::string& failure : job.arrWebServerFailures) completion += failure + "！";
        AppendRunRecord(job.strStamp, completion + "\r\n" + RunTotalsLine(totals));
        job.pDlg->SetStatusText(completion);
        if (job.pOutcome) {
            job.pOutcome->strStamp = job.strStamp;
            job.pOutcome->finished = true;
            job.pOutcome->nCompacted = job.nCompacted;
            job.pOutcome->nNotProcessed = job.nNotProcessed;
            job.pOutcome->webServerFailed = !job.arrWebServerFailures.empty();
        }
    });
}

void StopCompactJob(WindowOps& window) { CompactSkeleton().Stop(window); }

bool AskToEndCompactJobForClose(WindowOps& window) { return CompactSkeleton().AskToEndForClose(window); }
