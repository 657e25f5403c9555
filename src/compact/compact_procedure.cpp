// One compaction run: the web server stopped, and for each database: held against other
// programs' writes, backed up and the backup proven, compacted into a copy beside it, the copy
// put in its place; then the web server started again.
#include "compact/compact_rules.h"
#include "compact/compaction_job.h"
#include "compact/guarded_database.h"
#include "compact/leftovers.h"
#include "compact/run_record.h"
#include "compact/web_server.h"
#include "job/job_skeleton.h"
#include "job/leftover_names.h"
#include "job/run_state.h"
#include "platform/file_system.h"

#include <optional>
#include <vector>

namespace {

// A database's row in the window, remembered as it is shown so the run record gets it whole.
class DatabaseRow {
public:
    DatabaseRow(WindowOps& window, int index) : m_window(window), m_index(index) {
        m_columns[0] = std::to_string(index + 1);
        m_window.InsertRow(index, m_columns[0]);
    }
    void Set(CompactColumn column, const std::string& text) {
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

// Why there is no room for the database's backup, or for its compacted copy beside it; nothing
// when there is (or when a drive cannot tell: the copy then fails on its own, changing nothing).
std::optional<std::string> MissingRoom(const CompactJob& job, const std::string& databaseFolder, uint64_t bytes) {
    uint64_t free = 0;
    if (FreeBytesOnDrive(RunFolderPath(job.strStamp), free) && free < bytes)
        return NoRoomReason(RoomFor::Backup, bytes, free);
    if (FreeBytesOnDrive(databaseFolder, free) && free < bytes)
        return NoRoomReason(RoomFor::CompactedCopy, bytes, free);
    return std::nullopt;
}

// Everything after the existence test; true when the database was compacted and replaced. A
// CComError or another failure leaves it at once, the database as it was.
bool CompactExistingDatabase(CompactJob& job, DatabaseRow& row, const std::string& path,
                             const std::string& backupName) {
    GuardedDatabase database;
    switch (database.Open(path)) {
        case GuardedDatabase::Hold::Held:
            break;
        case GuardedDatabase::Hold::Missing:
            row.Set(CompactColumn::Result, kRowNotFound);
            return false;
        case GuardedDatabase::Hold::InUse:
            row.Set(CompactColumn::Result, RowFailedText(kDatabaseInUseReason));
            return false;
        case GuardedDatabase::Hold::Failed:
            row.Set(CompactColumn::Result, RowFailedText(OpenFailureReason(database.Error())));
            return false;
    }
    const uint64_t oldBytes = database.Size();
    row.Set(CompactColumn::SizeBefore, FormatSizeText(oldBytes, 1024, "KB"));
    const SplitPath split = SplitAtLastBackslash(path);
    if (const auto missing = MissingRoom(job, split.folder, oldBytes)) {
        row.Set(CompactColumn::Result, RowFailedText(*missing));
        return false;
    }

    row.Set(CompactColumn::Result, kRowBackingUp);
    const unsigned long processId = GetCurrentProcessId();
    const GuardedDatabase::BackupOutcome backup = database.BackUp(
        BackupPath(job.strStamp, BackupInProgressName(backupName, processId)), BackupPath(job.strStamp, backupName));
    if (backup.step != GuardedDatabase::BackupStep::Done) {
        // No proven backup, no replacement: the database stays as it is.
        const bool differs = backup.step == GuardedDatabase::BackupStep::Differs && backup.error == 0;
        row.Set(CompactColumn::Result, RowFailedText(BackupFailureReason(differs, backup.error)));
        return false;
    }

    row.Set(CompactColumn::Result, kRowCompacting);
    const std::string copy = CompactedCopyPath(split, processId);
    {
        EngineCall call(SourceConnectionString(path), DestinationConnectionString(copy));
        call.Create(job.createEngine);
        call.Compact();
    }

    row.Set(CompactColumn::Result, kRowReplacing);
    Sleep(100);
    std::string sizeText;
    uint64_t newBytes = 0;
    if (GetFileSizeText(copy, 1024, "KB", sizeText, newBytes) == 1) row.Set(CompactColumn::SizeAfter, sizeText);
    row.Set(CompactColumn::Ratio, RatioText(oldBytes, newBytes));
    // In the record before the replacement, so a run killed during it still names the database.
    AppendRunRecord(job.strStamp, RunRecordLine(row.Columns()));

    const std::string aside = split.folder + "\\" + ReplacedDatabaseName(split.fileName, processId);
    const GuardedDatabase::ReplaceOutcome replaced = database.ReplaceWith(copy, aside);
    switch (replaced.result) {
        case GuardedDatabase::Replaced::Done:
            row.Set(CompactColumn::Result, kRowDone);
            return true;
        case GuardedDatabase::Replaced::Changed:
            // The copy is of content the database no longer holds.
            DeleteFileA(copy.c_str());
            row.Set(CompactColumn::Result, RowFailedText(kDatabaseChangedReason));
            return false;
        case GuardedDatabase::Replaced::Failed:
            row.Set(CompactColumn::Result, kRowReplaceFailed);
            return false;
        case GuardedDatabase::Replaced::LeftAside:
            row.Set(CompactColumn::Result, RowFailedText(LeftAsideReason(aside)));
            return false;
    }
    return false;
}

void CompactOneDatabase(CompactJob& job, int index, const std::string& backupName) {
    const std::string& path = job.arrDatabases[static_cast<size_t>(index)];
    DatabaseRow row(*job.pDlg, index);
    row.Set(CompactColumn::Path, path);
    row.Set(CompactColumn::FileName, SplitAtLastBackslash(path).fileName);
    const auto notReached = [&](const std::string& result) {
        row.Set(CompactColumn::Result, result);
        ++job.nNotProcessed;
        AppendRunRecord(job.strStamp, RunRecordLine(row.Columns()));
    };
    // The work list holds every path as the system reads it; one it could not read stays as
    // it was written, and is refused here.
    std::string normalized;
    if (!NormalizeDrivePath(path, normalized) || normalized != path)
        return notReached(RowFailedText(kPathRefusedReason));
    PutRightLeftoversOf(path);
    if (FileExists(path) != 1) return notReached(kRowNotFound);
    if (job.strStamp.empty()) return notReached(RowFailedText(BackupFailureReason(false, ERROR_PATH_NOT_FOUND)));

    bool compacted = false;
    try {
        compacted = CompactExistingDatabase(job, row, path, backupName);
    } catch (const CComError& error) {
        row.Set(CompactColumn::Result, RowFailedText(ComErrorReason(error)));
    } catch (const std::exception& failure) {
        // Not the engine's: the database is untouched (the replacement is the step's last act).
        row.Set(CompactColumn::Result, RowFailedText(UnexpectedFailureReason(&failure)));
    }
    ++(compacted ? job.nCompacted : job.nNotProcessed);
    AppendRunRecord(job.strStamp, RunRecordLine(row.Columns()));
    ShowProgress(job);
}

}  // namespace

void CompactDatabaseList(CompactJob& job) {
    std::optional<WebServerStopped> webServer;  // started again after COM is left
    if (!job.strStamp.empty()) {
        RemoveUnprovenBackups();
        webServer.emplace(job);
    }
    const std::vector<std::string> backupNames = RunBackupNames(job.arrDatabases, kRunRecordName);
    ComApartment com;
    for (size_t i = 0; i < job.arrDatabases.size(); ++i) {
        if (g_bCompactRunning == 0) break;
        CompactOneDatabase(job, static_cast<int>(i), backupNames[i]);
    }
}
