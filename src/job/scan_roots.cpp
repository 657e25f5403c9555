#include "job/scan_roots.h"

#include "job/backup_root.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "win/byte_text.h"

#include <windows.h>

#include <unordered_set>

namespace {

bool IsAcceptedRoot(std::string_view line) {
    if (line.size() < 3 || line.size() > 255) return false;
    // The first character is not tested: only the colon and backslash of a drive path.
    if (line[1] != ':' || line[2] != '\\') return false;
    return !StartsWithBackupRoot(line);
}

std::optional<std::string> NormalizedRoot(const std::string& root) {
    std::string normalized;
    if (!NormalizeDrivePath(root, normalized)) return std::nullopt;
    return normalized;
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
        if (folder.ends_with('*') && EndsWithBackslash(folder.substr(0, folder.size() - 1))) folder.pop_back();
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

ScanRoots ReadScanRoots(const std::string& programDir) {
    ScanRoots result;
    // Without a usable program folder there is no root list of ours.
    if (programDir.size() < 3 || programDir.size() > 255) return result;
    const std::string path = ProgramFilePath(programDir, kRootListFileName);
    std::string text;
    if (ReadTextFile(path.c_str(), text) != 1) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
            ((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > kTextFileLimit)
            result.outcome = ScanRoots::Outcome::TooLarge;
        return result;
    }
    result.outcome = ScanRoots::Outcome::Read;
    result.roots = NormalizeRoots(FilterRootLines(text), NormalizedRoot);
    return result;
}
