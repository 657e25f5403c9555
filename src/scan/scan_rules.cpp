#include "scan/scan_rules.h"

#include "job/backup_root.h"
#include "job/leftover_names.h"
#include "win/byte_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_set>

namespace {

bool IsAcceptedRoot(std::string_view line) {
    if (line.size() < 3 || line.size() > 255) return false;
    // The first character is not tested: only the colon and backslash of a drive path.
    if (line[1] != ':' || line[2] != '\\') return false;
    return !StartsWithBackupRoot(line);
}

// Whether the folder already ends in a separator of its own (in code page 936 the last byte
// of a character such as "錦" is 0x5C too, and is no separator).
bool EndsInBackslash(const std::string& folder) {
    return !folder.empty() && FindLastBackslash(folder) == folder.size() - 1;
}

std::string FormatCounts(const char* format, uint32_t files, uint32_t databases, uint32_t seconds) {
    char text[256];
    std::snprintf(text, sizeof text, format, files, databases, seconds);
    return text;
}

}  // namespace

std::vector<std::string> FilterRootLines(std::string_view text) {
    std::vector<std::string> roots;
    for (std::string_view line : SplitAtLineBreaks(TrimWhiteSpace(text))) {
        line = TrimWhiteSpace(line);
        if (IsAcceptedRoot(line)) roots.emplace_back(line);
    }
    return roots;
}

NormalizedRoots NormalizeRoots(const std::vector<std::string>& roots, RootNormalizer normalize) {
    NormalizedRoots result;
    std::unordered_set<std::string> seen;
    for (const std::string& root : roots) {
        // "D:\web\*" is the folder "D:\web", as the walk reads it.
        std::string folder = root;
        if (folder.ends_with('*') && EndsInBackslash(folder.substr(0, folder.size() - 1))) folder.pop_back();
        const std::optional<std::string> normalized = normalize(folder);
        if (!normalized || StartsWithBackupRoot(*normalized)) {
            result.refused.push_back(root);
            continue;
        }
        if (seen.insert(FoldCase(*normalized)).second) result.roots.push_back(*normalized);
    }
    return result;
}

std::string RefusedRootsText(const std::vector<std::string>& refused) {
    std::string text = "以下扫描目录无法识别，已跳过：";
    for (const std::string& root : refused) text += "\r\n" + root;
    return text;
}

std::string BuildSearchPattern(std::string folder) {
    const bool has_star = folder.ends_with('*') && EndsInBackslash(folder.substr(0, folder.size() - 1));
    if (!has_star) {
        if (!EndsInBackslash(folder)) folder += '\\';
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
        return WalkEntry::Skip;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? WalkEntry::Folder : WalkEntry::File;
}

bool IsJet4Header(uint64_t fileLength, const unsigned char* header, size_t headerBytes) {
    if (fileLength <= kMinimumDatabaseBytes) return false;
    if (header == nullptr || headerBytes < kHeaderReadBytes) return false;
    return std::equal(std::begin(kJet4Signature), std::end(kJet4Signature), header);
}

std::string ScanProgressText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds) {
    return FormatCounts("正在扫描，已扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！", filesScanned, databasesFound,
                        seconds);
}

std::string ScanCompletionText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds) {
    return FormatCounts("扫描完成，共扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！", filesScanned, databasesFound,
                        seconds);
}
