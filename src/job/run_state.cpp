#include "job/run_state.h"

std::atomic<int> g_bScanRunning{0};
std::atomic<int> g_bCompactRunning{0};
CCriticalSection g_csScan;
CCriticalSection g_csCompact;

void SetScanRunning(int running) {
    CSingleLock lock(g_csScan);
    g_bScanRunning.store(running);
}

void SetCompactRunning(int running) {
    CSingleLock lock(g_csCompact);
    g_bCompactRunning.store(running);
}
