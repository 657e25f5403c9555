#pragma once
// The scan roots: the folders in scandir.txt beside the executable, which the settings dialog
// edits, the scan walks and the run record names. Which lines are roots, how each is read as
// the system reads it, and reading the file with the reason when it gives none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kRootListFileName = "scandir.txt";

// Keeps, in order and with duplicates, each trimmed line of 3 to 255 bytes that reads
// "?:\..." and does not begin with the backup root. Lines are split at runs of CR and LF.
std::vector<std::string> FilterRootLines(std::string_view text);

// The accepted roots as the system reads them (normalize stands for that reading and gives
// nothing for a root it refuses), each once without regard to letter case; a root that now
// lies in the backup root is refused too.
struct NormalizedRoots {
    std::vector<std::string> roots;    // in file order
    std::vector<std::string> refused;  // as they were written
};
using RootNormalizer = std::optional<std::string> (*)(const std::string& root);
NormalizedRoots NormalizeRoots(const std::vector<std::string>& roots, RootNormalizer normalize);

// "以下扫描目录无法识别，已跳过：" and the refused roots, a line each.
std::string RefusedRootsText(const std::vector<std::string>& refused);

// The roots of scandir.txt in programDir, read as the system reads them.
struct ScanRoots {
    enum class Outcome { Read, NoFile, TooLarge } outcome = Outcome::NoFile;  // NoFile: also empty or unreadable
    NormalizedRoots roots;
};
ScanRoots ReadScanRoots(const std::string& programDir);

// Why a file gave no roots: the file is too large, or it holds none.
inline constexpr const char* kNoRootsText = "未设置需要扫描的目录列表，请先在“设置”里填写需要扫描的目录！";
inline constexpr const char* kRootListTooLargeText =
    "扫描目录列表文件 scandir.txt 超过 1 MB，无法读取，请在“设置”里重新填写需要扫描的目录！";
