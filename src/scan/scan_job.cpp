#include "scan/scan_job.h"

#include "job/database_list.h"
#include "job/job_skeleton.h"
#include "job/run_state.h"
#include "job/scan_roots.h"
#include "job/worker_slot.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "scan/folder_walk.h"
#include "scan/scan_rules.h"
#include "win/sync.h"

namespace {

constexpr JobTexts kScanTexts = {
    .otherJobRuns = "当前正在压缩优化数据库！若要扫描数据库文件，请先停止压缩优化，再扫描数据库文件！",
    .thisJobRuns = nullptr,  // the Scan button is off while a scan runs
    .startQuestion = "确定开始搜索MDB数据库文件吗？",
    .threadFailed = "无法启动扫描线程，扫描未开始！",
    .starting = "开始扫描...",
    .notRunning = "当前已经是停止状态，或未启动扫描！",
    .stopQuestion = "确定停止搜索MDB数据库文件吗？",
    .stopDefaultYes = true,
    .closeQuestion = "正在扫描数据库，确定停止扫描并关闭窗口吗？",
    .unexpectedEnd = "扫描过程中发生意外错误，扫描已结束",
};

JobSkeleton& ScanSkeleton() {
    static JobSkeleton skeleton(kScanTexts, ScanWorker(), g_bScanRunning, SetScanRunning, g_bCompactRunning,
                                ButtonState::Scanning);
    return skeleton;
}

}  // namespace

bool StartScanJob(WindowOps& window) {
    JobSkeleton& skeleton = ScanSkeleton();
    const JobSkeleton::Begun begun = skeleton.Begin(window);
    if (begun == JobSkeleton::Begun::Declined) LoadDatabaseList(window);
    if (begun != JobSkeleton::Begun::Go) return false;

    window.SetListLayout(ListLayout::Scan);
    window.RemoveAllRows();
    skeleton.EnterRunning(window);

    const ScanRoots read = ReadScanRoots(g_strProgramDir);
    if (!read.roots.refused.empty()) window.Tell(RefusedRootsText(read.roots.refused));
    std::vector<std::string> roots = read.roots.roots;
    if (roots.empty()) {
        window.Tell(read.outcome == ScanRoots::Outcome::TooLarge ? kRootListTooLargeText : kNoRootsText);
        skeleton.BackToIdle(window);
        return false;
    }

    if (DeleteFileA(DatabaseListPath(g_strProgramDir).c_str())) Sleep(100);

    CEvent started;
    ScanJob job;
    job.arrRoots = std::move(roots);
    job.selection = DatabaseSelection::Read(g_strProgramDir);
    job.pDlg = &window;
    job.hStarted = started.GetHandle();
    return skeleton.HandOver(window, ScanThreadProc, &job, started);
}

UINT ScanThreadProc(void* param) {
    return ScanSkeleton().RunWorker<ScanJob>(param, [](ScanJob& job) {
        for (const std::string& root : job.arrRoots) {
            job.strFolder = root;
            WalkFolder(job);  // returns at once after a stop
        }
        const uint32_t seconds = ElapsedSeconds(GetTickCount(), job.dwStartTick);
        job.pDlg->SetStatusText(ScanCompletionText(job.nFilesScanned, job.nDatabasesFound, seconds));
    });
}

void StopScanJob(WindowOps& window) { ScanSkeleton().Stop(window); }

bool AskToEndScanJobForClose(WindowOps& window) { return ScanSkeleton().AskToEndForClose(window); }
