#pragma once
// The compaction's rules as plain functions over bytes and numbers: the work list, the run
// suffix, the backup names and paths, the temporary copy, the ratio and the status texts, and
// the web-server command lines.

#include "job/database_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The paths of the records in file order, each once: a path equal to an earlier one without
// regard to letter case is left out.
std::vector<std::string> BuildWorkList(const std::vector<DatabaseListRecord>& records);

// The run suffix from six values of the runtime's generator in the order drawn: they are
// written with the value drawn first standing last, and the first six digits are kept.
std::string RunSuffixFromDraws(const int (&draws)[6]);
// Seeds the runtime's generator with the time's low 32 bits and draws the suffix.
std::string DrawRunSuffix(int64_t now);

// The flat backup name of a database: its path without the first three characters (drive,
// colon, backslash), every backslash an underscore.
std::string FlatBackupName(std::string_view path);

// The backup name of every database of a run, in work-list order. A name that no other
// database of the run shares (without regard to case) and that is not reserved is its flat
// name; databases whose flat names coincide (the same path on other drives), or equal the
// reserved name, are told apart by their drive letter first, and by a number after it should
// that still not do, so no backup overwrites another, nor the run's own files.
std::vector<std::string> RunBackupNames(const std::vector<std::string>& workList, std::string_view reserved = {});

// "d:\vyn_mdb_backup\<stamp>\<name>" with doubled backslashes made single.
std::string BackupPath(std::string_view stamp, std::string_view backupName);

// The database's folder (before its last backslash) and file name (after it); without a
// backslash the folder is empty and the name is the whole path.
struct SplitPath {
    std::string folder;
    std::string fileName;
};
SplitPath SplitAtLastBackslash(std::string_view path);

// "<folder>\<fileName>_<runSuffix>", the compacted copy beside the database.
std::string TemporaryCopyPath(const SplitPath& path, std::string_view runSuffix);

// The share saved: "0.00 %" when either size is 0 or the copy is not smaller, else
// (old - new) * 100 / old with "%2.2f %%".
std::string RatioText(uint64_t oldBytes, uint64_t newBytes);

// The command line that runs the web-server control program in programDir with argument
// ("/stop", "/start"). The program's path is quoted, so a folder with blanks reaches it whole.
std::string WebServerCommandLine(std::string_view programDir, std::string_view argument);

// Status texts of the result column.
inline constexpr const char* kRowNotFound = "文件未找到，或无法访问";
inline constexpr const char* kRowBackingUp = "备份中……";
inline constexpr const char* kRowCompacting = "优化中……";
inline constexpr const char* kRowReplacing = "优化成功，开始替换原文件……";
inline constexpr const char* kRowDone = "优化成功";
inline constexpr const char* kRowReplaceFailed = "优化成功，替换文件失败";
// "优化过程中发生错误，原因：%s"
std::string RowFailedText(std::string_view reason);

// "正在压缩优化数据库，已优化成功 %u 个文件，未处理 %u 个文件，已用时 %u 秒！"
std::string CompactProgressText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds);
// "压缩优化数据库完成，共优化成功 %u 个文件，有 %u 个文件未处理，总用时 %u 秒！"
std::string CompactCompletionText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds);
