#pragma once
// The worker threads of the two jobs. Each job has one slot: at most one worker of a kind
// runs, a start hands the job record over and waits for the worker's copy, and the window
// thread can wait for a worker while it keeps processing messages (the workers' window calls
// are synchronous calls into it).

#include "win/owners.h"
#include "win/sync.h"
#include "win/thread.h"

#include <windows.h>

#include <string>

class WorkerSlot {
public:
    WorkerSlot();
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    // True while a worker of this slot has not yet left its thread procedure.
    bool IsRunning() { return !m_idle.Wait(0); }

    // Returns once no worker of this slot runs, processing messages meanwhile.
    void WaitProcessingMessages();

    // Starts proc(record) on a new thread and waits until the worker has set started (it has its
    // own copy of the record then) and resets it. False when the thread cannot start, or when
    // the worker ended before the hand-over (it failed to copy the record): then no worker runs
    // and the record was not taken.
    bool StartAndHandOver(ThreadProc proc, void* record, CEvent& started);

    // Claims the program folder for this slot's job against other instances of the program
    // (a scan or compaction there, from a window or unattended): false while one holds it. The
    // claim is given up when the slot's worker ends, when its start fails, or by
    // ReleaseProgramFolder. Where the claim cannot be made for another reason than another
    // holder (the folder is read-only, say), the job goes ahead unclaimed.
    bool ClaimProgramFolder(const std::string& programDir);
    void ReleaseProgramFolder();

    // Held by the worker for its whole thread procedure: marks the slot idle and gives up the
    // program folder when it goes, so also when an exception leaves the procedure.
    class Occupancy {
    public:
        explicit Occupancy(WorkerSlot& slot) : m_slot(slot) {}
        ~Occupancy() {
            m_slot.ReleaseProgramFolder();
            m_slot.m_idle.SetEvent();
        }
        Occupancy(const Occupancy&) = delete;
        Occupancy& operator=(const Occupancy&) = delete;

    private:
        WorkerSlot& m_slot;
    };

private:
    CEvent m_idle;  // signalled while no worker runs
    CHandle m_folderClaim;
};

// The file whose exclusive open claims a program folder; it goes when the claim does.
inline constexpr const char* kProgramFolderClaimName = "Quorvelline.lock";
// What a job start says when another instance holds the claim.
inline constexpr const char* kProgramFolderClaimedText =
    "另一个程序正在扫描或压缩优化本目录记录的数据库，请等它结束后再试！";

WorkerSlot& ScanWorker();
WorkerSlot& CompactWorker();

// Waits, processing messages, until neither job has a worker.
void WaitForAllWorkers();

// Returns once event is signalled (or cannot be waited on). Meanwhile this thread keeps
// processing its messages, so a worker's window calls get through and the windows repaint;
// the thread's enabled top-level windows are disabled for the time, so no button press can
// start anything during the wait.
void WaitProcessingMessages(HANDLE event);
