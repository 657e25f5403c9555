#include "job/job_skeleton.h"

#include "job/backup_root.h"
#include "job/settings.h"
#include "platform/program_dir.h"

#include <new>

std::string UnexpectedFailureReason(const std::exception* failure) {
    if (dynamic_cast<const std::bad_alloc*>(failure)) return "内存不足";
    if (failure && *failure->what()) return failure->what();
    return "程序发生意外错误";
}

JobSkeleton::Begun JobSkeleton::Begin(WindowOps& window) {
    if (m_otherRunning == 1) {
        window.Tell(m_texts.otherJobRuns);
        return Begun::Refused;
    }
    if (m_texts.thisJobRuns && m_running == 1) {
        window.Tell(m_texts.thisJobRuns);
        return Begun::Refused;
    }
    if (!window.Ask(m_texts.startQuestion)) return Begun::Declined;
    // A stopped worker of either job may still be finishing its last file or database; it ends
    // before anything of the new job is set up, so no two walks overlap, no walk runs beside a
    // compaction, no two runs share the web server's stop, and the old worker's end never
    // touches the new job's buttons or flag.
    WaitForAllWorkers();
    // Another instance's run on this folder (unattended, say) reads or writes its list file.
    if (!m_slot.ClaimProgramFolder(g_strProgramDir)) {
        window.Tell(kProgramFolderClaimedText);
        return Begun::Refused;
    }
    // The backup root the settings name: the scan stays out of it, the compaction backs up into it.
    SetBackupRoot(Settings::Read(g_strProgramDir).backupRoot);
    return Begun::Go;
}

void JobSkeleton::EnterRunning(WindowOps& window) {
    window.SetButtonState(m_busy);
    m_setRunning(1);
}

void JobSkeleton::BackToIdle(WindowOps& window) {
    m_slot.ReleaseProgramFolder();
    window.SetButtonState(ButtonState::Idle);
    m_setRunning(0);
}

bool JobSkeleton::HandOver(WindowOps& window, ThreadProc proc, void* record, CEvent& started) {
    if (m_slot.StartAndHandOver(proc, record, started)) return true;
    window.Tell(m_texts.threadFailed);
    BackToIdle(window);
    return false;
}

void JobSkeleton::Stop(WindowOps& window) {
    if (m_running != 1) {
        window.Tell(m_texts.notRunning);
        return;
    }
    if (!window.Ask(m_texts.stopQuestion, m_texts.stopDefaultYes)) return;
    m_setRunning(0);
    window.SetButtonState(ButtonState::Idle);
}

bool JobSkeleton::AskToEndForClose(WindowOps& window) {
    if (m_running != 1) return true;
    if (!window.Ask(m_texts.closeQuestion)) return false;
    m_setRunning(0);
    return true;
}

JobSkeleton::RunEnd::~RunEnd() {
    m_job.m_setRunning(0);
    try {
        m_window.SetButtonState(ButtonState::Idle);
    } catch (...) {
    }
}

void JobSkeleton::RunEnd::Failed(const std::exception* failure) noexcept {
    try {
        m_window.SetStatusText(std::string(m_job.m_texts.unexpectedEnd) + "：" + UnexpectedFailureReason(failure));
    } catch (...) {
    }
}
