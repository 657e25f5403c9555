#include "scan/scan_rules.h"

#include "job/backup_root.h"
#include "job/leftover_names.h"
#include "win/byte_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

std::string FormatCounts(const char* format, uint32_t files, uint32_t databases, uint32_t seconds) {
    char text[256];
    std::snprintf(text, sizeof text, format, files, databases, seconds);
    return text;
}

}  // namespace

std::string BuildSearchPattern(std::string folder) {
    const bool has_star = folder.ends_with('*') && EndsWithBackslash(folder.substr(0, folder.size() - 1));
    if (!has_star) {
        if (!EndsWithBackslash(folder)) folder += '\\';
        folder += '*';
    }
    return ReduceDoubledBackslashes(ReduceDoubledBackslashes(std::move(folder)));
}

std::string SubfolderSearchPattern(std::string path) { return ReduceDoubledBackslashes(std::move(path) + "\\*"); }

WalkEntry ClassifyWalkEntry(bool isDots, DWORD attributes, std::string_view path) {
    if (isDots || (attributes & FILE_ATTRIBUTE_TEMPORARY) != 0) return WalkEntry::Skip;
    if (StartsWithBackupRoot(path)) return WalkEntry::Skip;
    const size_t slash = FindLastBackslash(path);
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder && ParseLeftoverName(slash == std::string_view::npos ? path : path.substr(slash + 1)))
        return WalkEntry::Leftover;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? WalkEntry::Folder : WalkEntry::File;
}

bool IsJet4Header(uint64_t fileLength, const unsigned char* header, size_t headerBytes) {
    if (fileLength <= kMinimumDatabaseBytes) return false;
    if (header == nullptr || headerBytes < kHeaderReadBytes) return false;
    return std::equal(std::begin(kJet4Signature), std::end(kJet4Signature), header);
}

constexpr std::string_view kScanProgressFormat = "正在扫描，已扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！";

std::string ScanProgressText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds) {
    return FormatCounts(kScanProgressFormat.data(), filesScanned, databasesFound, seconds);
}

bool IsScanProgressText(std::string_view text) {
    return text.starts_with(kScanProgressFormat.substr(0, kScanProgressFormat.find('%')));
}

std::string ScanCompletionText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds) {
    return FormatCounts("扫描完成，共扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！", filesScanned, databasesFound,
                        seconds);
}
