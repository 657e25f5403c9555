#include "job/run_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(RunState, FlagsStartClearAndAreOverwrittenNotCounted) {
    EXPECT_EQ(g_bScanRunning, 0);
    EXPECT_EQ(g_bCompactRunning, 0);
    SetScanRunning(1);
    SetScanRunning(1);
    EXPECT_EQ(g_bScanRunning, 1);
    EXPECT_EQ(g_bCompactRunning, 0);
    SetScanRunning(0);
    EXPECT_EQ(g_bScanRunning, 0);
    SetCompactRunning(1);
    EXPECT_EQ(g_bCompactRunning, 1);
    EXPECT_EQ(g_bScanRunning, 0);
    SetCompactRunning(0);
    SetCompactRunning(0);
    EXPECT_EQ(g_bCompactRunning, 0);
}

TEST(RunState, AWriteWaitsForItsOwnLockOnly) {
    struct Case {
        CCriticalSection* held;
        void (*set)(int);
        std::atomic<int>* flag;
        void (*other)(int);
        std::atomic<int>* otherFlag;
    } cases[] = {
        {&g_csScan, SetScanRunning, &g_bScanRunning, SetCompactRunning, &g_bCompactRunning},
        {&g_csCompact, SetCompactRunning, &g_bCompactRunning, SetScanRunning, &g_bScanRunning},
    };
    for (const Case& c : cases) {
        c.held->Lock();
        std::atomic<bool> done{false};
        std::thread writer([&] {
            c.set(1);
            done = true;
        });
        // The other flag's lock is free, so its write goes through meanwhile.
        c.other(1);
        EXPECT_EQ(c.otherFlag->load(), 1);
        Sleep(150);
        EXPECT_FALSE(done.load());
        EXPECT_EQ(c.flag->load(), 0);
        c.held->Unlock();
        writer.join();
        EXPECT_EQ(c.flag->load(), 1);
        c.set(0);
        c.other(0);
    }
}

TEST(RunState, PollingWorkerSeesTheStopRequest) {
    SetScanRunning(1);
    std::atomic<bool> stopped{false};
    std::thread worker([&] {
        while (g_bScanRunning == 1) Sleep(0);
        stopped = true;
    });
    Sleep(50);
    EXPECT_FALSE(stopped.load());
    SetScanRunning(0);
    worker.join();
    EXPECT_TRUE(stopped.load());
}
