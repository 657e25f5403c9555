#include "compact/run_record.h"

#include "compact/compact_rules.h"

#include "win/owners.h"

#include <windows.h>

std::string RunRecordLine(const RunRecordColumns& columns, std::string_view detail) {
    std::string line;
    const auto append = [&](std::string_view field) {
        for (char c : field) line += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    };
    for (const std::string& column : columns) {
        append(column);
        line += '\t';
    }
    append(detail);
    return line + "\r\n";
}

std::string RunRecordPath(std::string_view stamp) { return BackupPath(stamp, kRunRecordName); }

void AppendRunRecord(std::string_view stamp, std::string_view text) {
    if (stamp.empty()) return;  // a run without a backup folder keeps no record
    const CHandle file(CreateFileA(RunRecordPath(stamp).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!file.IsValid()) return;
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
