#pragma once
// The record of a compaction run: a text file in the run's backup folder, written as the run
// goes, so a run that ends early still leaves what it did. One line per database with the
// columns of its row separated by TABs (number, file name, size before, size after, ratio,
// result, path) and the detail behind the result (the engine's technical text, the amounts
// of a refusal; empty when there is none), then the completion text; ANSI code page, CR LF.

#include <array>
#include <string>
#include <string_view>

// Its name in d:\vyn_mdb_backup\<stamp>\. No backup of the run is given this name.
inline constexpr const char* kRunRecordName = "Quorvelline-run.txt";

// The seven columns of a row in the compaction layout, in order.
using RunRecordColumns = std::array<std::string, 7>;

// The columns and the detail joined by TABs, then CR LF. A TAB, CR or LF inside a field
// becomes a blank, so every database keeps one line of eight fields.
std::string RunRecordLine(const RunRecordColumns& columns, std::string_view detail = {});

// The path of the run's record.
std::string RunRecordPath(std::string_view stamp);

// Appends text to the record of the run stamped stamp, written through to the disk. A record
// that cannot be written does not stop the run; a run without a stamp (and folder) has none.
void AppendRunRecord(std::string_view stamp, std::string_view text);
