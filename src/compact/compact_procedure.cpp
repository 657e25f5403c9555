// One compaction run: each database's backup drafted while the web server still runs; the web
// server stopped, and for each database: held against other programs' writes, backed up (what
// changed since its draft written) and the backup proven, compacted into a copy beside it, the
// copy put in its place; then the web server started again.
#include "compact/compact_rules.h"
#include "compact/compaction_job.h"
#include "compact/guarded_database.h"
#include "compact/leftovers.h"
#include "compact/run_record.h"
#include "compact/web_server.h"
#include "jet/core/error.h"
#include "job/job_skeleton.h"
#include "job/leftover_names.h"
#include "job/run_state.h"
#include "job/scan_roots.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/program_version.h"
#include "platform/time_text.h"
#include "win/owners.h"

#include <ctime>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A database's row in the window, remembered as it is shown so the run record and the details
// box get it whole, with what stands behind it.
class DatabaseRow {
public:
    DatabaseRow(WindowOps& window, int index, const std::string& path) : m_window(window), m_index(index) {
        m_columns[0] = std::to_string(index + 1);
        m_window.InsertRow(index, m_columns[0]);
        Set(CompactColumn::Path, path);
        Set(CompactColumn::FileName, SplitAtLastBackslash(path).fileName);
    }
    void Set(CompactColumn column, const std::string& text) {
        m_columns[static_cast<size_t>(column)] = text;
        m_window.SetCell(m_index, column, text);
    }
    // A final result, and the detail behind it.
    void Finish(const std::string& result, const std::string& detail = {}) {
        Set(CompactColumn::Result, result);
        m_detail = detail;
    }
    void SizeBefore(uint64_t bytes) {
        m_bytesBefore = bytes;
        Set(CompactColumn::SizeBefore, FormatSizeText(bytes, 1024, "KB"));
    }
    void SizeAfter(uint64_t bytes, const std::string& text) {
        m_bytesAfter = bytes;
        if (!text.empty()) Set(CompactColumn::SizeAfter, text);
        Set(CompactColumn::Ratio, RatioText(m_bytesBefore, bytes));
    }
    void BackedUpTo(const std::string& path) { m_backup = path; }

    // The record's line for the row as it stands.
    std::string RecordLine() const { return RunRecordLine(m_columns, m_detail); }
    // The details box's text, given to the window.
    void ShowDetails() {
        const auto column = [&](CompactColumn c) { return m_columns[static_cast<size_t>(c)]; };
        m_window.SetRowDetails(
            m_index, RowDetailsText({column(CompactColumn::Result), m_detail, column(CompactColumn::Path), m_backup,
                                     m_bytesBefore, m_bytesAfter, column(CompactColumn::Ratio)}));
    }

private:
    WindowOps& m_window;
    int m_index;
    RunRecordColumns m_columns;
    std::string m_detail, m_backup;
    uint64_t m_bytesBefore = 0, m_bytesAfter = 0;
};

// Work on a thread of its own, waited for at the latest when the object goes (so also when an
// exception leaves the scope that started it).
class BackgroundTask {
public:
    explicit BackgroundTask(std::function<void()> work) : m_thread(std::move(work)) {}
    ~BackgroundTask() { Wait(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    void Wait() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

// Where the database's backup is written until it is proven.
std::string BackupInProgressPath(const CompactJob& job, const std::string& backupName) {
    return BackupPath(job.strStamp, BackupInProgressName(backupName, GetCurrentProcessId()));
}

// The backups drafted before the web server's stop (GuardedDatabase::DraftBackup), so that
// the downtime holds little of their writing. A draft its step did not take (the database was
// held, there was no room, the run was stopped first) goes once the web server runs again.
class BackupDrafts {
public:
    BackupDrafts() = default;
    BackupDrafts(const BackupDrafts&) = delete;
    BackupDrafts& operator=(const BackupDrafts&) = delete;
    ~BackupDrafts() {
        for (const std::string& path : m_paths) DeleteFileA(path.c_str());
    }
    void Draft(const CompactJob& job, const std::string& path, const std::string& backupName) {
        uint64_t free = 0;
        const uint64_t room = FreeBytesOnDrive(RunFolderPath(job.strStamp), free) ? free : UINT64_MAX;
        std::string draft = BackupInProgressPath(job, backupName);
        if (GuardedDatabase::DraftBackup(path, draft, room)) m_paths.push_back(std::move(draft));
    }

private:
    std::vector<std::string> m_paths;
};

void ShowProgress(const CompactJob& job) {
    job.pDlg->SetStatusText(
        CompactProgressText(job.nCompacted, job.nNotProcessed, ElapsedSeconds(GetTickCount(), job.dwStartTick)));
}

// The bytes of the file, 0 when there is none.
uint64_t FileBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Whether there is room for the database's backup (beside the room its draft takes already)
// and for its compacted copy beside it; when not, the row says which. A drive that cannot tell
// counts as having room: the copy then fails on its own, changing nothing.
bool RoomFor(const CompactJob& job, DatabaseRow& row, const std::string& databaseFolder, uint64_t bytes,
             const std::string& backupName) {
    uint64_t free = 0;
    if (FreeBytesOnDrive(RunFolderPath(job.strStamp), free) &&
        free + FileBytes(BackupInProgressPath(job, backupName)) < bytes) {
        row.Finish(RowFailedText(NoRoomReason(RoomFor::Backup)), NoRoomDetail(bytes, free));
        return false;
    }
    if (FreeBytesOnDrive(databaseFolder, free) && free < bytes) {
        row.Finish(RowFailedText(NoRoomReason(RoomFor::CompactedCopy)), NoRoomDetail(bytes, free));
        return false;
    }
    return true;
}

// The engine's estimate of what compacting the database would give; nothing when it cannot
// tell. Throws CComError when the database cannot be read for it (a password, damage).
std::optional<EngineCall::Estimate> EstimateOf(const CompactJob& job, const std::string& path) {
    EngineCall call(SourceConnectionString(path), std::string());
    call.Create(job.createEngine);
    return call.EstimateSource();
}

enum class Outcome { Compacted, NotProcessed, Skipped };

// Puts a proven copy (compacted or repaired) in the database's place; done and detail are the
// row's result once it is there. The file replaced goes when replacedFile closes.
Outcome PutInPlace(CompactJob& job, DatabaseRow& row, GuardedDatabase& database, const std::string& path,
                   const std::string& copy, const std::string& done, const std::string& detail, CHandle& replacedFile) {
    row.Set(CompactColumn::Result, kRowReplacing);
    Sleep(100);
    std::string sizeText;
    uint64_t newBytes = 0;
    GetFileSizeText(copy, 1024, "KB", sizeText, newBytes);
    row.SizeAfter(newBytes, sizeText);
    // In the record before the replacement, so a run killed during it still names the database.
    AppendRunRecord(job.strStamp, row.RecordLine());

    const SplitPath split = SplitAtLastBackslash(path);
    const std::string aside = split.folder + "\\" + ReplacedDatabaseName(split.fileName, GetCurrentProcessId());
    const GuardedDatabase::ReplaceOutcome replaced = database.ReplaceWith(copy, aside);
    switch (replaced.result) {
        case GuardedDatabase::Replaced::Done:
            replacedFile = database.TakeReplacedFile();
            row.Finish(done, detail);
            job.nBytesBefore += database.Size();
            job.nBytesAfter += newBytes;
            return Outcome::Compacted;
        case GuardedDatabase::Replaced::Changed:
            // The copy is of content the database no longer holds.
            DeleteFileA(copy.c_str());
            row.Finish(RowFailedText(kDatabaseChangedReason), "替换前发现数据库已不是压缩的那个文件；作废的副本已删除");
            return Outcome::NotProcessed;
        case GuardedDatabase::Replaced::Failed:
            row.Finish(kRowReplaceFailed, ReplaceFailureDetail(replaced.error) + "；压缩后的副本留在 " + copy);
            return Outcome::NotProcessed;
        case GuardedDatabase::Replaced::LeftAside:
            row.Finish(RowFailedText(LeftAsideReason(aside)));
            return Outcome::NotProcessed;
    }
    return Outcome::NotProcessed;
}

// A database the engine refused as damaged, its backup proven: repaired into the copy's place.
// When the repair lost nothing, the repaired copy replaces the database as a compacted one
// would; when it lost anything, the database stays as it is and the repaired copy goes into the
// run's backup folder beside its report, for the administrator to judge.
Outcome RepairDamaged(CompactJob& job, DatabaseRow& row, GuardedDatabase& database, const std::string& path,
                      const std::string& copy, const std::string& backupName, const CComError& damage,
                      CHandle& replacedFile) {
    row.Set(CompactColumn::Result, kRowRepairing);
    const std::string report = BackupPath(job.strStamp, RepairReportName(backupName));
    std::optional<EngineCall::Repaired> repaired;
    try {
        EngineCall call(SourceConnectionString(path), DestinationConnectionString(copy));
        call.Create(job.createEngine);
        repaired = call.Repair(report);
    } catch (const CComError& failure) {
        constexpr const char* kRepairFailed = "修复也未成功";
        row.Finish(RowFailedText(ComErrorReason(damage)),
                   ComErrorDetail(damage) + "；" + kRepairFailed + "：" + ComErrorReason(failure));
        return Outcome::NotProcessed;
    }
    if (!repaired) throw damage;  // an engine that cannot repair
    const std::string detail =
        ComErrorDetail(damage) + "；" + FlattenedLines(repaired->summary) + "修复报告：" + report;
    if (repaired->tier != EngineCall::Repaired::Tier::Loss)
        return PutInPlace(job, row, database, path, copy, kRowRepaired, detail, replacedFile);

    const std::string kept = BackupPath(job.strStamp, RepairedCopyName(backupName));
    if (!MoveFileExA(copy.c_str(), kept.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(copy.c_str());
        row.Finish(RowFailedText(ComErrorReason(damage)), detail + "；修复后的副本没能放进备份目录");
        return Outcome::NotProcessed;
    }
    row.Finish(RowFailedText(RepairedWithLossReason(ComErrorReason(damage))), detail + "；修复后的副本：" + kept);
    return Outcome::NotProcessed;
}

// Everything after the existence test. A CComError or another failure leaves it at once, the
// database as it was.
Outcome CompactExistingDatabase(CompactJob& job, DatabaseRow& row, const std::string& path,
                                const std::string& backupName, std::optional<EngineCall::Estimate> estimate,
                                CHandle& replacedFile) {
    GuardedDatabase database;
    switch (database.Open(path)) {
        case GuardedDatabase::Hold::Held:
            break;
        case GuardedDatabase::Hold::Missing:
            row.Finish(kRowNotFound);
            return Outcome::NotProcessed;
        case GuardedDatabase::Hold::InUse:
            row.Finish(RowFailedText(kDatabaseInUseReason), "另一个程序以写方式打开着它；没有为它做备份");
            return Outcome::NotProcessed;
        case GuardedDatabase::Hold::HeldExclusively:
            row.Finish(RowFailedText(kDatabaseHeldExclusivelyReason),
                       "另一个程序独占打开着它，读也读不了；没有为它做备份");
            return Outcome::NotProcessed;
        case GuardedDatabase::Hold::Failed:
            row.Finish(RowFailedText(OpenFailureReason(database.Error())));
            return Outcome::NotProcessed;
    }
    row.SizeBefore(database.Size());
    // Too little to reclaim: neither backed up nor compacted. A database the estimate before the
    // web server's stop could not read (the site held it) is estimated now.
    if (job.nSkipBelowPercent > 0) {
        if (!estimate) estimate = EstimateOf(job, path);
        if (estimate && ReclaimsTooLittle(estimate->sizeNow, estimate->sizeCompacted, job.nSkipBelowPercent)) {
            row.Finish(RowTooLittleText(estimate->sizeNow, estimate->sizeCompacted, job.nSkipBelowPercent),
                       "估计压缩后约 " + std::to_string(estimate->sizeCompacted) + " 字节");
            return Outcome::Skipped;
        }
    }
    const SplitPath split = SplitAtLastBackslash(path);
    if (!RoomFor(job, row, split.folder, database.Size(), backupName)) return Outcome::NotProcessed;

    // The backup is made beside the engine's reading of the database, so the web server is down
    // for the longer of the two rather than for both; no copy replaces anything before the
    // backup is proven.
    row.Set(CompactColumn::Result, kRowBackingUp);
    const std::string backupPath = BackupPath(job.strStamp, backupName);
    GuardedDatabase::BackupOutcome backup;
    BackgroundTask backingUp([&] { backup = database.BackUp(BackupInProgressPath(job, backupName), backupPath); });

    row.Set(CompactColumn::Result, kRowCompacting);
    const std::string copy = CompactedCopyPath(split, GetCurrentProcessId());
    try {
        EngineCall call(SourceConnectionString(path), DestinationConnectionString(copy));
        call.Create(job.createEngine);
        call.Compact();
    } catch (const CComError& error) {
        // The database stays as it is; a backup proven meanwhile stays too, and its row says where.
        backingUp.Wait();
        if (backup.step != GuardedDatabase::BackupStep::Done) throw;
        row.BackedUpTo(backupPath);
        // Damage the engine refused for: a repair may give the database back.
        if (error.Error() != static_cast<HRESULT>(jet::ErrorCode::kCorrupt)) throw;
        return RepairDamaged(job, row, database, path, copy, backupName, error, replacedFile);
    } catch (...) {
        backingUp.Wait();
        if (backup.step == GuardedDatabase::BackupStep::Done) row.BackedUpTo(backupPath);
        throw;
    }
    backingUp.Wait();
    if (backup.step != GuardedDatabase::BackupStep::Done) {
        // No proven backup, no replacement: the database stays as it is, the copy goes.
        DeleteFileA(copy.c_str());
        const bool differs = backup.step == GuardedDatabase::BackupStep::Differs && backup.error == 0;
        row.Finish(RowFailedText(BackupFailureReason(differs, backup.error)), "备份写到 " + backupPath + " 时失败");
        return Outcome::NotProcessed;
    }
    row.BackedUpTo(backupPath);
    return PutInPlace(job, row, database, path, copy, kRowDone, "", replacedFile);
}

// replacedFile: the file the last replacement put aside, deleted as it closes; this database's
// own takes its place.
void CompactOneDatabase(CompactJob& job, int index, const std::string& backupName,
                        const std::optional<EngineCall::Estimate>& estimate, CHandle& replacedFile) {
    const std::string& path = job.arrDatabases[static_cast<size_t>(index)];
    DatabaseRow row(*job.pDlg, index, path);
    const bool chosen = job.selection.IsChosen(path);
    job.pDlg->SetRowChecked(index, chosen);
    if (!chosen) {
        // Left out by the administrator: not touched, not counted against the run.
        row.Finish(kRowSkipped, "这个数据库在列表中未勾选，不压缩");
        ++job.nSkipped;
        AppendRunRecord(job.strStamp, row.RecordLine());
        row.ShowDetails();
        return;
    }
    Outcome outcome = Outcome::NotProcessed;
    bool reached = false;
    // The work list holds every path as the system reads it; one it could not read stays as
    // it was written, and is refused here.
    std::string normalized;
    const bool readable = NormalizeDrivePath(path, normalized) && normalized == path;
    if (readable) PutRightLeftoversOf(path);  // a database a killed run set aside gets its name back first
    if (!readable) {
        row.Finish(RowFailedText(kPathRefusedReason), "不是本机磁盘上的文件路径，或超过 255 字节");
    } else if (FileExists(path) != 1) {
        row.Finish(kRowNotFound);
    } else if (job.strStamp.empty()) {
        row.Finish(RowFailedText(kNoBackupFolderReason));
    } else {
        reached = true;
        replacedFile.Close();  // the last database's old file, no longer needed beside this one
        try {
            outcome = CompactExistingDatabase(job, row, path, backupName, estimate, replacedFile);
        } catch (const CComError& error) {
            row.Finish(RowFailedText(ComErrorReason(error)), ComErrorDetail(error));
        } catch (const std::exception& failure) {
            // Not the engine's: the database is untouched (the replacement is the step's last act).
            row.Finish(RowFailedText(UnexpectedFailureReason(&failure)));
        }
    }
    // A database skipped for too little to reclaim counts against nothing, as an unchecked one.
    ++(outcome == Outcome::Compacted ? job.nCompacted : outcome == Outcome::Skipped ? job.nSkipped : job.nNotProcessed);
    AppendRunRecord(job.strStamp, row.RecordLine());
    row.ShowDetails();
    if (reached) ShowProgress(job);
}

}  // namespace

void CompactDatabaseList(CompactJob& job) {
    if (!job.strStamp.empty()) {
        const int64_t now = std::time(nullptr);
        AppendRunRecord(job.strStamp, RunRecordHeader(FormatTime("%Y-%m-%d %H:%M:%S", &now), ProgramVersionText(),
                                                      ReadScanRoots(g_strProgramDir).roots.roots));
    }
    // The last replaced file is deleted once the web server runs again: the deletion of a large
    // file would keep it down.
    CHandle replacedFile;
    BackupDrafts drafts;
    std::optional<WebServerStopped> webServer;  // declared before COM: started again after COM is left
    const std::vector<std::string> backupNames = RunBackupNames(job.arrDatabases, kRunRecordName);
    ComApartment com;
    // With a share to reclaim set, each database is estimated while the web server still runs
    // (one the site holds open is estimated later), so that one with too little to reclaim
    // costs no downtime: if none is left to compact, the web server is not stopped at all.
    std::vector<std::optional<EngineCall::Estimate>> estimates(job.arrDatabases.size());
    std::vector<bool> toCompact(job.arrDatabases.size());
    bool anyToCompact = false;
    for (size_t i = 0; i < job.arrDatabases.size(); ++i) {
        const std::string& path = job.arrDatabases[i];
        if (!job.selection.IsChosen(path) || FileExists(path) != 1) continue;
        if (job.nSkipBelowPercent > 0) {
            try {
                estimates[i] = EstimateOf(job, path);
            } catch (const CComError&) {
                // Held by the site, or unreadable: the step finds out after the stop.
            }
            if (estimates[i] &&
                ReclaimsTooLittle(estimates[i]->sizeNow, estimates[i]->sizeCompacted, job.nSkipBelowPercent))
                continue;
        }
        toCompact[i] = anyToCompact = true;
    }
    if (!job.strStamp.empty()) {
        RemoveUnprovenBackups();
        if (anyToCompact) {
            // A stop asked for meanwhile is noticed between drafts as between databases.
            for (size_t i = 0; i < job.arrDatabases.size() && g_bCompactRunning != 0; ++i)
                if (toCompact[i]) drafts.Draft(job, job.arrDatabases[i], backupNames[i]);
            webServer.emplace(job);
        }
    }
    for (size_t i = 0; i < job.arrDatabases.size(); ++i) {
        if (g_bCompactRunning == 0) {
            job.nNotReached = static_cast<uint32_t>(job.arrDatabases.size() - i);
            break;
        }
        CompactOneDatabase(job, static_cast<int>(i), backupNames[i], estimates[i], replacedFile);
    }
    job.bStopped = g_bCompactRunning == 0;
}
