// One compaction run: web server stopped, each database backed up, compacted into a copy
// beside it, the copy put in its place, web server started again.
#include "compact/compact_rules.h"
#include "compact/compaction_job.h"
#include "compact/run_record.h"
#include "job/run_state.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/program_dir.h"

#include <ctime>
#include <new>
#include <vector>

namespace {

void RunWebServerControl(const char* argument) noexcept {
    try {
        const std::string text = WebServerCommandLine(g_strProgramDir, argument);
        std::vector<char> commandLine(text.begin(), text.end());
        commandLine.push_back('\0');
        RunAndWait(commandLine.data());  // not started: the run goes on all the same
    } catch (...) {
    }
}

// Starts the web server again when it goes, however the run ends.
class WebServerStopped {
public:
    WebServerStopped() { RunWebServerControl("/stop"); }
    ~WebServerStopped() { RunWebServerControl("/start"); }
    WebServerStopped(const WebServerStopped&) = delete;
    WebServerStopped& operator=(const WebServerStopped&) = delete;
};

// What the file system says a file is; two reads that differ mean it was changed between them.
struct FileIdentity {
    bool known = false;
    DWORD volume = 0, indexHigh = 0, indexLow = 0, sizeHigh = 0, sizeLow = 0;
    FILETIME lastWrite{};

    bool operator==(const FileIdentity& other) const {
        return known && other.known && volume == other.volume && indexHigh == other.indexHigh &&
               indexLow == other.indexLow && sizeHigh == other.sizeHigh && sizeLow == other.sizeLow &&
               CompareFileTime(&lastWrite, &other.lastWrite) == 0;
    }
};

FileIdentity IdentityOf(HANDLE file) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) return identity;
    identity.known = true;
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    identity.sizeHigh = info.nFileSizeHigh;
    identity.sizeLow = info.nFileSizeLow;
    identity.lastWrite = info.ftLastWriteTime;
    return identity;
}

FileIdentity IdentityOf(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const FileIdentity identity = IdentityOf(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return identity;
}

// Keeps other programs from writing the database from its backup to its replacement, so the
// backup, the compacted copy and the file replaced all hold the same content. A database that
// another program has open for writing cannot be held; the engine then refuses it.
class WritersKeptOut {
public:
    explicit WritersKeptOut(const std::string& path)
        : m_file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr)),
          m_identity(IdentityOf(m_file)) {}
    ~WritersKeptOut() { Release(); }
    WritersKeptOut(const WritersKeptOut&) = delete;
    WritersKeptOut& operator=(const WritersKeptOut&) = delete;

    const FileIdentity& Identity() const { return m_identity; }
    void Release() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_file;
    FileIdentity m_identity;
};

// The database's access rights (its DACL) given to the compacted copy, so the copy keeps them
// when it takes the database's place.
bool CopyAccessRights(const std::string& from, const std::string& to) {
    DWORD needed = 0;
    GetFileSecurityA(from.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<unsigned char> descriptor(needed);
    if (!GetFileSecurityA(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) return false;
    return SetFileSecurityA(to.c_str(), DACL_SECURITY_INFORMATION, descriptor.data()) != FALSE;
}

// Puts the compacted copy in the database's place by one rename within the folder, written
// through: the database then holds either its old or its new content, never part of either,
// and keeps its access rights. Refused when the database is no longer the file that was
// compacted, or when its rights cannot be carried over.
bool ReplaceDatabase(const std::string& path, const std::string& copy, WritersKeptOut& guard) {
    const FileIdentity compacted = guard.Identity();
    guard.Release();
    if (!(IdentityOf(path) == compacted)) return false;
    if (!CopyAccessRights(path, copy)) return false;
    if (!MoveFileExA(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return false;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    return true;
}

std::string UnexpectedFailureReason(const std::exception* failure) {
    if (dynamic_cast<const std::bad_alloc*>(failure)) return "内存不足";
    if (failure && *failure->what()) return failure->what();
    return "程序发生意外错误";
}

// A database's row in the window, remembered as it is shown so the run record gets it whole.
class DatabaseRow {
public:
    DatabaseRow(WindowOps& window, int index) : m_window(window), m_index(index) {
        m_columns[0] = std::to_string(index + 1);
        m_window.InsertRow(index, m_columns[0]);
    }
    void Set(int column, const std::string& text) {
        m_columns[static_cast<size_t>(column)] = text;
        m_window.SetCell(m_index, column, text);
    }
    const RunRecordColumns& Columns() const { return m_columns; }

private:
    WindowOps& m_window;
    int m_index;
    RunRecordColumns m_columns;
};

void ShowProgress(const CompactJob& job) {
    job.pDlg->SetStatusText(
        CompactProgressText(job.nCompacted, job.nNotProcessed, ElapsedSeconds(GetTickCount(), job.dwStartTick)));
}

// Everything after the existence test; a CComError or another failure leaves it at once.
void CompactExistingDatabase(CompactJob& job, DatabaseRow& row, const std::string& path, const std::string& backupPath,
                             const std::string& runSuffix) {
    WritersKeptOut guard(path);

    std::string sizeText;
    uint64_t oldBytes = 0;
    if (GetFileSizeText(path, 1024, "KB", sizeText, oldBytes) == 1) row.Set(2, sizeText);

    row.Set(5, kRowBackingUp);
    CopyFileA(path.c_str(), backupPath.c_str(), FALSE);  // a missing backup does not stop the step

    row.Set(5, kRowCompacting);
    const SplitPath split = SplitAtLastBackslash(path);
    EngineCall call(SourceConnectionString(path), DestinationConnectionString(split.folder, split.fileName, runSuffix));
    call.Create(job.createEngine);
    call.Compact();

    row.Set(5, kRowReplacing);
    Sleep(100);
    const std::string copy = TemporaryCopyPath(split, runSuffix);
    uint64_t newBytes = 0;
    sizeText.clear();
    if (GetFileSizeText(copy, 1024, "KB", sizeText, newBytes) == 1) row.Set(3, sizeText);
    row.Set(4, RatioText(oldBytes, newBytes));

    // Read-only, hidden and system go; the replacement needs a writable file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    if (ReplaceDatabase(path, copy, guard)) {
        ++job.nCompacted;
        row.Set(5, kRowDone);
    } else {
        ++job.nNotProcessed;
        row.Set(5, kRowReplaceFailed);
    }
}

void CompactOneDatabase(CompactJob& job, int index, const std::string& backupName, const std::string& runSuffix) {
    const std::string& path = job.arrDatabases[static_cast<size_t>(index)];
    DatabaseRow row(*job.pDlg, index);
    row.Set(6, path);
    row.Set(1, SplitAtLastBackslash(path).fileName);
    if (FileExists(path) != 1) {
        row.Set(5, kRowNotFound);
        ++job.nNotProcessed;
        AppendRunRecord(job.strStamp, RunRecordLine(row.Columns()));
        return;
    }
    try {
        CompactExistingDatabase(job, row, path, BackupPath(job.strStamp, backupName), runSuffix);
    } catch (const CComError& error) {
        ++job.nNotProcessed;
        row.Set(5, RowFailedText(ComErrorReason(error)));
    } catch (const std::exception& failure) {
        // Not the engine's: the database is untouched (the replacement is the step's last act).
        ++job.nNotProcessed;
        row.Set(5, RowFailedText(UnexpectedFailureReason(&failure)));
    }
    AppendRunRecord(job.strStamp, RunRecordLine(row.Columns()));
    ShowProgress(job);
}

}  // namespace

void CompactDatabaseList(CompactJob& job) {
    WebServerStopped webServer;
    const std::string runSuffix = DrawRunSuffix(std::time(nullptr));
    const std::vector<std::string> backupNames = RunBackupNames(job.arrDatabases, kRunRecordName);
    ComApartment com;  // left before the web server is started again
    for (size_t i = 0; i < job.arrDatabases.size(); ++i) {
        if (g_bCompactRunning == 0) break;
        CompactOneDatabase(job, static_cast<int>(i), backupNames[i], runSuffix);
    }
}
