#pragma once
// The compaction job: its record, the start and stop the main window's buttons run, the
// worker, and the procedure that takes the databases one at a time with the web server
// stopped around them.

#include "compact/engine_call.h"
#include "job/database_selection.h"
#include "job/window_ops.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// What became of a run, for a caller that waits for its worker (the unattended run).
struct CompactOutcome {
    std::string strStamp;   // names the run's backup folder, set once the worker has the job
    bool finished = false;  // the worker reached its completion text
    uint32_t nCompacted = 0;
    uint32_t nNotProcessed = 0;
    bool webServerFailed = false;  // its control program was missing, did not start or failed
    std::string refusal;           // why the start was refused, where the window is told nothing
};

struct CompactJob {
    std::string strStamp;                   // names the run's backup folder; empty when the run needs none
    std::vector<std::string> arrDatabases;  // the work list, each path once
    uint32_t nCompacted = 0;                // compacted and replaced
    uint32_t nNotProcessed = 0;             // missing, failed compaction, failed replacement
    uint32_t dwStartTick = 0;
    uint64_t nBytesBefore = 0, nBytesAfter = 0;  // of the databases compacted and replaced
    uint32_t nNotReached = 0;                    // left when a stop ended the run
    bool bStopped = false;                       // a stop (or the window's close) ended it
    uint32_t nSkipped = 0;                       // left unchecked: neither compacted nor counted as not processed
    DatabaseSelection selection;                 // which databases the administrator left out
    uint32_t nKeepRuns = 0;                      // run folders to keep after the run; 0 keeps all
    uint32_t nSkipBelowPercent = 0;              // a database reclaiming less is skipped; 0 compacts all
    WindowOps* pDlg = nullptr;
    HANDLE hStarted = nullptr;                      // manual-reset; signalled once the worker has its copy
    EngineFactory createEngine;                     // makes one engine object per database
    CompactOutcome* pOutcome = nullptr;             // filled at the worker's end when given
    std::vector<std::string> arrWebServerFailures;  // what went wrong with its stop and start
};

// The Compact button: refuses while a scan or a compaction runs, asks, switches to the
// compaction layout, creates the run's backup folder, reads the work list from the database
// list file and hands a CompactJob to a new worker. A stopped worker of either job that is
// still finishing is waited for first; another instance's scan or compaction of this program
// folder refuses the start. True when a worker took the job; outcome, when given, is filled
// when the worker ends.
bool StartCompactJob(WindowOps& window, const EngineFactory& createEngine, CompactOutcome* outcome = nullptr);

// The Stop button: asks (No being the default), clears the compaction flag and restores the
// idle buttons. The worker finishes the database in hand, starts the web server again and
// ends with its completion text.
void StopCompactJob(WindowOps& window);

// Closing the window: when a compaction runs, asks whether to stop it (false: keep the
// window); the caller then waits for the workers.
bool AskToEndCompactJobForClose(WindowOps& window);

// The worker thread procedure; param is the starter's CompactJob, valid until hStarted is set.
UINT CompactThreadProc(void* param);

// The body of a run: stops the web server, enters COM, handles the databases until the list
// is done or a stop is requested, leaves COM and starts the web server again, whatever
// happens in between. A run without a backup folder (its list names no existing database)
// leaves the web server alone.
void CompactDatabaseList(CompactJob& job);
