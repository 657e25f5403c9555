#pragma once
// The compaction's rules as plain functions over bytes and numbers: the work list, the backup
// names and paths, the compacted copy, the ratio and the status texts, and the web server's
// control program.

#include "job/database_list.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The paths of the records in file order, each once, as normalize gives them (it stands for
// the system's own reading of a path, and gives nothing for a path it refuses, which is then
// kept as it stands, for its row to say so). A path equal to an earlier one without regard to
// letter case is left out.
using PathNormalizer = std::optional<std::string> (*)(const std::string& path);
std::vector<std::string> BuildWorkList(const std::vector<DatabaseListRecord>& records, PathNormalizer normalize);

// The flat backup name of a database: its path without the first three characters (drive,
// colon, backslash), every separator (backslash, slash, colon) an underscore, so that the name
// never leaves its run folder, and so is every dot or blank that would close it.
std::string FlatBackupName(std::string_view path);

// The backup name of every database of a run, in work-list order. A name that no other
// database of the run shares (without regard to case) and that is not reserved is its flat
// name; databases whose flat names coincide (the same path on other drives), or equal the
// reserved name, are told apart by their drive letter first, and by a number after it should
// that still not do, so no backup overwrites another, nor the run's own files.
std::vector<std::string> RunBackupNames(const std::vector<std::string>& workList, std::string_view reserved = {});

// The rights a run folder is made with, for it and everything in it: only Administrators and
// SYSTEM may open them, whatever the backup drive gives its folders, so the backups are no
// easier to read than the databases were.
inline constexpr const char* kRunFolderRights = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Whether a folder name below the backup root is a run's stamp ("2024-03-05-140709").
bool IsRunStamp(std::string_view name);
// Of the run folders below the backup root (stamps, each with whether it holds a run record),
// those to remove so that the newest keepRuns remain: only stamps with a record count, the
// current run's folder stays whatever its place, and keepRuns 0 keeps them all. Oldest first.
std::vector<std::string> RunFoldersToRemove(const std::vector<std::pair<std::string, bool>>& folders, uint32_t keepRuns,
                                            std::string_view currentStamp);
// "已按设置删除 N 个较早的备份目录：<stamp>、<stamp>"
std::string RemovedRunFoldersText(const std::vector<std::string>& stamps);

// "<backup root>\<stamp>", the run's own folder.
std::string RunFolderPath(std::string_view stamp);

// "d:\vyn_mdb_backup\<stamp>\<name>" with doubled backslashes made single.
std::string BackupPath(std::string_view stamp, std::string_view backupName);

// The database's folder (before its last backslash) and file name (after it); without a
// backslash the folder is empty and the name is the whole path.
struct SplitPath {
    std::string folder;
    std::string fileName;
};
SplitPath SplitAtLastBackslash(std::string_view path);

// The engine's compacted copy beside the database: "<folder>\<fileName>.compacted-<pid>".
std::string CompactedCopyPath(const SplitPath& path, unsigned long processId);

// The share saved: "0.00 %" when either size is 0 or the copy is not smaller, else
// (old - new) * 100 / old with "%2.2f %%".
std::string RatioText(uint64_t oldBytes, uint64_t newBytes);

// The web server's control program: the one in the program folder when it is there, else the
// system's own (<systemDir>\iisreset.exe); empty when neither exists.
inline constexpr const char* kWebServerProgramName = "iisreset.exe";
std::string WebServerProgramPath(std::string_view programDir, std::string_view systemDir,
                                 bool (*exists)(const std::string&));

// The command line that runs the control program with argument ("/stop", "/start"). The
// program's path is quoted, so a folder with blanks reaches it whole.
std::string WebServerCommandLine(std::string_view programPath, std::string_view argument);

// What the status line, the run record and an unattended run say of the web server.
inline constexpr const char* kWebServerStopping = "正在停止IIS服务（iisreset /stop），请稍候……";
inline constexpr const char* kWebServerStarting = "正在启动IIS服务（iisreset /start），请稍候……";
enum class WebServerStep { Stop, Start };
// "停止IIS服务失败：…" / "启动IIS服务失败：…" with why: the program is missing, could not be
// started (the system's error), or ended with a status other than 0.
std::string WebServerFailureText(WebServerStep step, bool found, bool started, unsigned long code);

// Status texts of the result column.
inline constexpr const char* kRowNotFound = "文件未找到，或无法访问";
inline constexpr const char* kRowBackingUp = "备份中……";
inline constexpr const char* kRowCompacting = "优化中……";
inline constexpr const char* kRowReplacing = "优化成功，开始替换原文件……";
inline constexpr const char* kRowDone = "优化成功";
inline constexpr const char* kRowReplaceFailed = "优化成功，替换文件失败";
inline constexpr const char* kRowSkipped = "未勾选，已跳过";
inline constexpr const char* kRowRepairing = "数据库已损坏，修复中……";
inline constexpr const char* kRowRepaired = "已修复并优化（没有丢失数据）";
// "优化过程中发生错误，原因：%s"
std::string RowFailedText(std::string_view reason);

// Reasons a row gives, after "优化过程中发生错误，原因：", for a database left as it was: short,
// Chinese, naming the cause; the details box and the run record say more.
inline constexpr const char* kDatabaseInUseReason = "源数据库正被其他程序以写方式打开";
inline constexpr const char* kDatabaseHeldExclusivelyReason = "数据库正被其他程序独占打开";
inline constexpr const char* kDatabaseChangedReason = "压缩期间数据库被其他程序更改";
inline constexpr const char* kPathRefusedReason = "数据库路径无法识别";
inline constexpr const char* kNoBackupFolderReason = "备份失败：备份目录没有建立";
// The database could not be opened for another reason than its absence or another holder.
std::string OpenFailureReason(unsigned long error);
// No room for the backup on the backup drive, or for the compacted copy beside the database;
// with the amounts, for the details.
enum class RoomFor { Backup, CompactedCopy };
std::string NoRoomReason(RoomFor what);
std::string NoRoomDetail(uint64_t neededBytes, uint64_t freeBytes);
// The backup could not be made (the system's error) or read back the same as the database.
std::string BackupFailureReason(bool contentDiffers, unsigned long error);
// The copy could not take the database's name, and the database could not get it back.
std::string LeftAsideReason(const std::string& asidePath);
// A damaged database whose repair would lose something: the damage's reason, then where the
// repaired copy and its report are.
std::string RepairedWithLossReason(std::string_view damage);
// The repair's report and a repaired copy that lost something, in the run folder, named after
// the database's backup.
std::string RepairReportName(std::string_view backupName);
std::string RepairedCopyName(std::string_view backupName);
// Lines joined into one (the run record's fields hold no line breaks): "a；b；".
std::string FlattenedLines(std::string_view text);

// Why a replacement failed, for the details of "优化成功，替换文件失败".
std::string ReplaceFailureDetail(unsigned long error);

// What a row's details box shows, a line each: the result, the technical detail when there is
// one, the database's path, its backup's (or that it has none), the sizes before and after in
// bytes, the ratio.
struct RowDetails {
    std::string result;
    std::string detail;
    std::string databasePath;
    std::string backupPath;                    // empty: no backup was made
    uint64_t bytesBefore = 0, bytesAfter = 0;  // 0: not measured
    std::string ratio;
};
std::string RowDetailsText(const RowDetails& details);

// Whether a database whose compaction would take it from sizeNow to sizeCompacted bytes
// reclaims less than percent of it (never for a percent of 0).
bool ReclaimsTooLittle(uint64_t sizeNow, uint64_t sizeCompacted, uint32_t percent);
// The result of such a database: "可回收空间只有 3.2%，小于设置的 10%，已跳过".
std::string RowTooLittleText(uint64_t sizeNow, uint64_t sizeCompacted, uint32_t percent);

// The run record's first line: when the run began, the program's version, the scan roots.
std::string RunRecordHeader(std::string_view startTime, std::string_view version,
                            const std::vector<std::string>& roots);

// What a run came to.
struct RunTotals {
    uint32_t databases = 0;  // in the work list
    uint32_t compacted = 0, notProcessed = 0;
    uint32_t skipped = 0;                      // left unchecked, or with too little to reclaim
    uint32_t notReached = 0;                   // after a stop
    uint64_t bytesBefore = 0, bytesAfter = 0;  // of the databases compacted and replaced
    uint32_t seconds = 0;
    bool stopped = false;
};
// The run record's last line: the databases, the bytes before, after and saved, the time, and
// whether the run was stopped.
std::string RunTotalsLine(const RunTotals& totals);
// What follows the completion text on the status line: the databases left unchecked, the
// space saved in MB, and after a stop how many databases were never reached.
std::string CompletionAddendum(const RunTotals& totals);

// "正在压缩优化数据库，已优化成功 %u 个文件，未处理 %u 个文件，已用时 %u 秒！"
std::string CompactProgressText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds);
// Whether a status text is one of those (an unattended run leaves them out).
bool IsCompactProgressText(std::string_view text);
// "压缩优化数据库完成，共优化成功 %u 个文件，有 %u 个文件未处理，总用时 %u 秒！"
std::string CompactCompletionText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds);
