#pragma once
// The scan job: its record, the worker that walks the roots, and the start and stop the main
// window's buttons run.

#include "job/database_selection.h"
#include "job/window_ops.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ScanJob {
    std::string strFolder;              // the folder the walk is on; the walk turns it into patterns
    std::vector<std::string> arrRoots;  // accepted roots, in file order, duplicates kept
    uint32_t nFilesScanned = 0;
    uint32_t nDatabasesFound = 0;  // also the row index of the next database
    uint32_t dwStartTick = 0;
    WindowOps* pDlg = nullptr;
    HANDLE hStarted = nullptr;    // manual-reset; signalled once the worker has its copy
    DatabaseSelection selection;  // which databases the administrator left out, as the scan began
};

// The Scan button: refuses while compacting, asks, rebuilds the list, reads and filters
// scandir.txt, deletes the old list file and hands a ScanJob to a new worker. A stopped
// worker of either job that is still finishing is waited for first, so two walks never
// overlap, no walk runs beside a compaction, and the old worker's end never touches the new
// job's buttons or flag. True when a worker took the job.
bool StartScanJob(WindowOps& window);

// The Stop button: asks, clears the scan flag and restores the idle buttons. The worker
// notices at its next directory entry and ends with its completion text.
void StopScanJob(WindowOps& window);

// Closing the window: when a scan runs, asks whether to stop it (false: keep the window);
// the caller then waits for the workers, so no worker touches a window that is gone.
bool AskToEndScanJobForClose(WindowOps& window);

// The worker thread procedure; param is the starter's ScanJob, valid until hStarted is set.
UINT ScanThreadProc(void* param);
