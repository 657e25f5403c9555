// The main window's job buttons and its list loading.
#include "app/quorvelline_dlg.h"
#include "compact/compaction_job.h"
#include "job/database_list.h"
#include "scan/scan_job.h"

void CQuorvellineDlg::OnScanDatabases() { StartScanJob(*this); }

void CQuorvellineDlg::OnStopScan() { StopScanJob(*this); }

void CQuorvellineDlg::OnCompactDatabases() { StartCompactJob(*this, m_createEngine); }

void CQuorvellineDlg::OnStopCompact() { StopCompactJob(*this); }

// The :: is needed: without it the name finds this method, which takes no argument, and the call
// does not compile.
void CQuorvellineDlg::LoadDatabaseList() { ::LoadDatabaseList(*this); }
