#include "compact/web_server.h"

#include "compact/compact_rules.h"
#include "compact/run_record.h"
#include "platform/process.h"
#include "platform/program_dir.h"

#include <windows.h>

namespace {

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string SystemFolder() {
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(folder, n) : std::string();
}

}  // namespace

WebServerStopped::WebServerStopped(CompactJob& job) : m_job(job) { Run(WebServerStep::Stop); }

WebServerStopped::~WebServerStopped() { Run(WebServerStep::Start); }

void WebServerStopped::Run(WebServerStep step) noexcept {
    try {
        m_job.pDlg->SetStatusText(step == WebServerStep::Stop ? kWebServerStopping : kWebServerStarting);
        const std::string program = WebServerProgramPath(g_strProgramDir, SystemFolder(), IsFile);
        const char* argument = step == WebServerStep::Stop ? "/stop" : "/start";
        std::string failure;
        if (program.empty()) {
            failure = WebServerFailureText(step, false, false, 0);
        } else {
            const ProgramRun run = RunHiddenAndWait(WebServerCommandLine(program, argument));
            if (!run.started)
                failure = WebServerFailureText(step, true, false, run.startError);
            else if (run.exitCode != 0)
                failure = WebServerFailureText(step, true, true, run.exitCode);
        }
        if (failure.empty()) return;
        m_job.arrWebServerFailures.push_back(failure);
        AppendRunRecord(m_job.strStamp, failure + "\r\n");
        m_job.pDlg->SetStatusText(failure);
    } catch (...) {
        // The run's end must come; a failure to report this one does not stop it.
    }
}
