// Closing the main window (close button, Escape, the window's close command) while a job runs.
#include "app/quorvelline_dlg.h"
#include "scan/scan_job.h"

// Asks about each running job and stops it, then waits for its worker while this thread keeps
// processing messages (the workers' window calls are synchronous). False keeps the window.
bool CQuorvellineDlg::EndJobsForClose() { return EndScanJobForClose(*this); }

void CQuorvellineDlg::OnOK() {
  if (EndJobsForClose()) CDialog::OnOK();
}

void CQuorvellineDlg::OnCancel() {
  if (EndJobsForClose()) CDialog::OnCancel();
}
