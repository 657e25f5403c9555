#pragma once
// What a scan and a compaction do alike around their own work: the refusals and the question
// of a start, the way into the running state and back to idle, the hand-over to a new worker,
// the Stop button, closing the window, and the worker's frame that ends a run cleanly however
// it ends (an exception included).
//
//   Start:  Begin() -> job's own preparation (BackToIdle() on a failure) -> HandOver()
//   Worker: RunWorker<Record>(param, body): body gets the worker's own record and sets the
//           completion text; the flag is cleared and the buttons go idle after it.

#include "job/run_state.h"
#include "job/window_ops.h"
#include "job/worker_slot.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <string>

struct JobTexts {
    const char* otherJobRuns;  // the other job runs: the start is refused
    const char* thisJobRuns;   // this job runs already; null where its start button is off then
    const char* startQuestion;
    const char* threadFailed;  // the worker could not be started
    const char* starting;      // the worker's first status text
    const char* notRunning;    // Stop pressed while this job does not run
    const char* stopQuestion;
    bool stopDefaultYes;
    const char* closeQuestion;
    const char* unexpectedEnd;  // the status after a failure left the worker: "<text>：<reason>"
};

// Why a failure that is no engine error ended a step: "内存不足", the failure's own text, or
// "程序发生意外错误".
std::string UnexpectedFailureReason(const std::exception* failure);

class JobSkeleton {
public:
    JobSkeleton(const JobTexts& texts, WorkerSlot& slot, std::atomic<int>& running, void (*setRunning)(int),
                const std::atomic<int>& otherRunning, ButtonState busyButtons)
        : m_texts(texts),
          m_slot(slot),
          m_running(running),
          m_setRunning(setRunning),
          m_otherRunning(otherRunning),
          m_busy(busyButtons) {}

    enum class Begun { Refused, Declined, Go };
    // Refuses while the other job (or this one) runs, asks the start question; on Yes waits
    // for a stopped worker of either job to finish and claims the program folder against other
    // instances. Only a Go changes anything.
    Begun Begin(WindowOps& window);
    // The running state: the job's busy buttons, its flag set.
    void EnterRunning(WindowOps& window);
    // Idle buttons, the flag cleared, the program folder given up.
    void BackToIdle(WindowOps& window);
    // Starts proc on a new thread with record and waits until the worker has its copy. When
    // no worker takes it, says so and goes back to idle.
    bool HandOver(WindowOps& window, ThreadProc proc, void* record, CEvent& started);
    // The Stop button.
    void Stop(WindowOps& window);
    // Closing the window while the job runs: asks whether to stop it (false: keep the window).
    bool AskToEndForClose(WindowOps& window);

    // The worker's thread procedure around body(Record&): copies the starter's record, signals
    // the hand-over, shows the starting text, and after body (which writes the completion
    // text), however it ends, clears the flag and sets the idle buttons; a failure that leaves
    // body shows the unexpected-end text instead of a completion.
    template <class Record, class Body>
    UINT RunWorker(void* param, Body&& body) {
        WorkerSlot::Occupancy occupancy(m_slot);  // released after the last window call
        Record job = *static_cast<const Record*>(param);
        SetEvent(job.hStarted);  // the starter's record and event are gone from here on
        job.hStarted = nullptr;
        WindowOps& window = *job.pDlg;
        RunEnd end(*this, window);
        try {
            window.ShowStatus();
            window.SetStatusText(m_texts.starting);
            job.dwStartTick = GetTickCount();
            body(job);
        } catch (const std::exception& failure) {
            end.Failed(&failure);
        } catch (...) {
            end.Failed(nullptr);
        }
        return 0;
    }

private:
    class RunEnd {
    public:
        RunEnd(JobSkeleton& job, WindowOps& window) : m_job(job), m_window(window) {}
        ~RunEnd();
        RunEnd(const RunEnd&) = delete;
        RunEnd& operator=(const RunEnd&) = delete;
        void Failed(const std::exception* failure) noexcept;

    private:
        JobSkeleton& m_job;
        WindowOps& m_window;
    };

    const JobTexts& m_texts;
    WorkerSlot& m_slot;
    std::atomic<int>& m_running;
    void (*m_setRunning)(int);
    const std::atomic<int>& m_otherRunning;
    ButtonState m_busy;
};
