#pragma once
// Whether a scan or a compaction job runs. Each flag is written only under its own lock
// through Set...Running and read without one, from any thread; clearing a flag is the stop
// request. A flag only ever holds 0 or 1.

#include "win/sync.h"

#include <atomic>
#include <cstdint>

// Atomic so that a store made under the lock is seen by a polling worker without tearing.
extern std::atomic<int> g_bScanRunning;
extern std::atomic<int> g_bCompactRunning;
extern CCriticalSection g_csScan;
extern CCriticalSection g_csCompact;

void SetScanRunning(int running);
void SetCompactRunning(int running);

// Whole seconds since startTick, in unsigned 32-bit tick arithmetic (wraps like the tick count).
inline uint32_t ElapsedSeconds(uint32_t nowTick, uint32_t startTick) { return (nowTick - startTick) / 1000; }
