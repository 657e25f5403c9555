#pragma once
// The web server stopped for a run and started again however the run ends. The status line
// says while the run waits for either; a control program that is missing, cannot be started
// or ends with a status other than 0 is said on the status line and in the run record, and
// kept in the job for the run's end.

#include "compact/compact_rules.h"
#include "compact/compaction_job.h"

class WebServerStopped {
public:
    explicit WebServerStopped(CompactJob& job);
    ~WebServerStopped();
    WebServerStopped(const WebServerStopped&) = delete;
    WebServerStopped& operator=(const WebServerStopped&) = delete;

private:
    void Run(WebServerStep step) noexcept;
    CompactJob& m_job;
};
