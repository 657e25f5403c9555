#pragma once
// The names a compaction run gives the files it makes on the way, so that a person can tell
// what each one is, the scan never takes one for a database, and a later run knows which of
// them a killed run left (each carries the id of the process that made it).
//
//   beside the database   <name>.compacted-<pid>                 the engine's compacted copy
//                         .<name>.compacted-<pid>.partial-<pid>  the engine's copy while it is written
//                                                                (the engine's own name for it)
//                         <name>.replaced-<pid>                  the database, set aside for a moment
//                                                                while the copy takes its name
//   in the run folder     <backup name>.copying-<pid>            a backup until it is proven

#include <optional>
#include <string>
#include <string_view>

std::string CompactedCopyName(std::string_view databaseName, unsigned long processId);
std::string ReplacedDatabaseName(std::string_view databaseName, unsigned long processId);
std::string BackupInProgressName(std::string_view backupName, unsigned long processId);

enum class LeftoverKind { CompactedCopy, EnginePartial, ReplacedDatabase, BackupInProgress };

struct Leftover {
    LeftoverKind kind;
    std::string ownerName;  // the database's (or the backup's) own file name
    unsigned long processId = 0;
};

// What a file name is, when it is one of ours; nothing for any other name.
std::optional<Leftover> ParseLeftoverName(std::string_view fileName);
