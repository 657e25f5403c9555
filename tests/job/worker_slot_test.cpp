#include "job/worker_slot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Record {
    std::string text;
    CEvent* started;
    CEvent* release;
    std::string* copiedTo;
};

WorkerSlot& TestSlot() {
    static WorkerSlot slot;
    return slot;
}

UINT CopyingWorker(void* param) {
    WorkerSlot::Occupancy occupancy(TestSlot());
    const Record record = *static_cast<const Record*>(param);
    record.started->SetEvent();
    record.release->Wait(10000);
    *record.copiedTo = record.text;
    return 0;
}

// Fails before it has taken its record, as a worker whose copy runs out of memory would.
UINT FailingWorker(void*) {
    WorkerSlot::Occupancy occupancy(TestSlot());
    throw std::bad_alloc();
}

TEST(WorkerSlot, HandsTheRecordOverAndIsRunningUntilTheWorkerLeaves) {
    CEvent started, release;
    std::string copied;
    {
        Record record{"database list", &started, &release, &copied};
        ASSERT_TRUE(TestSlot().StartAndHandOver(CopyingWorker, &record, started));
    }  // the starter's record is gone: the worker works on its copy
    EXPECT_FALSE(started.Wait(0)) << "the hand-over event is reset for the next start";
    EXPECT_TRUE(TestSlot().IsRunning());
    release.SetEvent();
    TestSlot().WaitProcessingMessages();
    EXPECT_FALSE(TestSlot().IsRunning());
    EXPECT_EQ(copied, "database list");
}

TEST(WorkerSlot, AWorkerThatEndsBeforeTheHandOverIsNoStart) {
    CEvent started;
    EXPECT_FALSE(TestSlot().StartAndHandOver(FailingWorker, nullptr, started));
    TestSlot().WaitProcessingMessages();
    EXPECT_FALSE(TestSlot().IsRunning());
}

TEST(WorkerSlot, WaitingForAnIdleSlotReturnsAtOnce) {
    EXPECT_FALSE(ScanWorker().IsRunning());
    EXPECT_FALSE(CompactWorker().IsRunning());
    WaitForAllWorkers();
}

}  // namespace
