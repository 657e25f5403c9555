// The main window's scan buttons and its list loading.
#include "app/quorvelline_dlg.h"
#include "job/database_list.h"
#include "scan/scan_job.h"

void CQuorvellineDlg::OnScanDatabases() { StartScanJob(*this); }

void CQuorvellineDlg::OnStopScan() { StopScanJob(*this); }

void CQuorvellineDlg::LoadDatabaseList() { ::LoadDatabaseList(*this); }
