// Closing the main window (close button, Escape, the window's close command) while a job runs.
#include "app/quorvelline_dlg.h"
#include "compact/compaction_job.h"
#include "job/worker_slot.h"
#include "scan/scan_job.h"

// Asks about each running job and stops it, then waits for the workers while this thread
// keeps processing messages (their window calls are synchronous): a compaction finishes the
// database in hand and starts the web server again first. False keeps the window.
bool CQuorvellineDlg::EndJobsForClose() {
    if (!AskToEndScanJobForClose(*this) || !AskToEndCompactJobForClose(*this)) return false;
    WaitForAllWorkers();
    return true;
}

void CQuorvellineDlg::OnOK() {
    if (EndJobsForClose()) CDialog::OnOK();
}

void CQuorvellineDlg::OnCancel() {
    if (EndJobsForClose()) CDialog::OnCancel();
}
