#include "compact/compact_rules.h"

#include "job/backup_root.h"
#include "job/leftover_names.h"
#include "win/byte_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string FormatCounts(const char* format, uint32_t a, uint32_t b, uint32_t seconds) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, seconds);
    return text;
}

// Replaces every backslash that is a character of its own.
std::string BackslashesToUnderscores(std::string_view text) {
    std::string out(text);
    for (size_t at; (at = FindLastBackslash(out)) != std::string::npos;) out[at] = '_';
    return out;
}

}  // namespace

std::vector<std::string> BuildWorkList(const std::vector<DatabaseListRecord>& records, PathNormalizer normalize) {
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (const DatabaseListRecord& record : records) {
        const std::string path = normalize(record.strPath).value_or(record.strPath);
        if (seen.insert(FoldCase(path)).second) paths.push_back(path);
    }
    return paths;
}

std::string FlatBackupName(std::string_view path) {
    std::string name = BackslashesToUnderscores(path.size() > 3 ? path.substr(3) : std::string_view());
    // Neither byte can be the second byte of a double-byte character.
    for (char& c : name)
        if (c == '/' || c == ':') c = '_';
    // The system drops a name's closing dots and blanks: the name would not be the file's.
    for (size_t end = name.size(); end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '); --end)
        name[end - 1] = '_';
    return name.empty() ? "_" : name;
}

std::vector<std::string> RunBackupNames(const std::vector<std::string>& workList, std::string_view reserved) {
    std::vector<std::string> names;
    std::unordered_map<std::string, int> sharing;  // folded flat name -> databases with it
    if (!reserved.empty()) sharing[FoldCase(reserved)] = 1;
    for (const std::string& path : workList) {
        names.push_back(FlatBackupName(path));
        ++sharing[FoldCase(names.back())];
    }
    // Names no one shares are kept first, so a made-up name never takes one of them.
    std::unordered_set<std::string> taken;
    if (!reserved.empty()) taken.insert(FoldCase(reserved));
    for (const std::string& name : names)
        if (sharing[FoldCase(name)] == 1) taken.insert(FoldCase(name));
    for (size_t i = 0; i < names.size(); ++i) {
        if (sharing[FoldCase(names[i])] == 1) continue;
        const std::string drive = workList[i].empty() ? std::string("_") : workList[i].substr(0, 1);
        std::string candidate = drive + "_" + names[i];
        for (int n = 2; !taken.insert(FoldCase(candidate)).second; ++n)
            candidate = drive + "_" + std::to_string(n) + "_" + names[i];
        names[i] = candidate;
    }
    return names;
}

bool IsRunStamp(std::string_view name) {
    constexpr std::string_view kShape = "0000-00-00-000000";
    if (name.size() != kShape.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (kShape[i] == '-' ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

std::vector<std::string> RunFoldersToRemove(const std::vector<std::pair<std::string, bool>>& folders, uint32_t keepRuns,
                                            std::string_view currentStamp) {
    std::vector<std::string> runs;
    for (const auto& [name, holdsRecord] : folders)
        if (holdsRecord && IsRunStamp(name)) runs.push_back(name);
    std::sort(runs.begin(), runs.end());  // stamps sort as time does
    std::vector<std::string> removed;
    if (keepRuns == 0 || runs.size() <= keepRuns) return removed;
    for (size_t i = 0; i + keepRuns < runs.size(); ++i)
        if (runs[i] != currentStamp) removed.push_back(runs[i]);
    return removed;
}

std::string RemovedRunFoldersText(const std::vector<std::string>& stamps) {
    std::string text = "已按设置删除 " + std::to_string(stamps.size()) + " 个较早的备份目录：";
    for (size_t i = 0; i < stamps.size(); ++i) text += (i ? "、" : "") + stamps[i];
    return text;
}

std::string RunFolderPath(std::string_view stamp) {
    std::string path(BackupRoot());
    return path.append("\\").append(stamp);
}

std::string BackupPath(std::string_view stamp, std::string_view backupName) {
    std::string path(BackupRoot());
    path.append("\\").append(stamp).append("\\").append(backupName);
    return ReduceDoubledBackslashes(path);
}

SplitPath SplitAtLastBackslash(std::string_view path) {
    const size_t at = FindLastBackslash(path);
    if (at == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, at)), std::string(path.substr(at + 1))};
}

std::string CompactedCopyPath(const SplitPath& path, unsigned long processId) {
    return path.folder + "\\" + CompactedCopyName(path.fileName, processId);
}

std::string RatioText(uint64_t oldBytes, uint64_t newBytes) {
    if (oldBytes == 0 || newBytes == 0 || newBytes >= oldBytes) return "0.00 %";
    char text[64];
    std::snprintf(text, sizeof text, "%2.2f %%",
                  static_cast<double>(oldBytes - newBytes) * 100.0 / static_cast<double>(oldBytes));
    return text;
}

std::string WebServerProgramPath(std::string_view programDir, std::string_view systemDir,
                                 bool (*exists)(const std::string&)) {
    for (std::string_view folder : {programDir, systemDir}) {
        if (folder.empty()) continue;
        const std::string program = ReduceDoubledBackslashes(std::string(folder) + "\\" + kWebServerProgramName);
        if (exists(program)) return program;
    }
    return {};
}

std::string WebServerCommandLine(std::string_view programPath, std::string_view argument) {
    std::string line = "\"" + std::string(programPath) + "\" ";
    return line.append(argument);
}

std::string WebServerFailureText(WebServerStep step, bool found, bool started, unsigned long code) {
    std::string text = step == WebServerStep::Stop ? "停止IIS服务失败：" : "启动IIS服务失败：";
    if (!found) return text + "在程序目录和系统目录中都找不到 " + kWebServerProgramName;
    if (!started) return text + "无法运行 " + kWebServerProgramName + "（系统错误 " + std::to_string(code) + "）";
    return text + kWebServerProgramName + " 的退出码为 " + std::to_string(code);
}

std::string RowFailedText(std::string_view reason) { return std::string("优化过程中发生错误，原因：").append(reason); }

namespace {

std::string SystemErrorText(unsigned long error) { return "（系统错误 " + std::to_string(error) + "）"; }

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

std::string OpenFailureReason(unsigned long error) {
    if (error == ERROR_ACCESS_DENIED) return "无权读取数据库文件";
    return "无法打开数据库文件" + SystemErrorText(error);
}

std::string NoRoomReason(RoomFor what) {
    return what == RoomFor::Backup ? "备份盘空间不足" : "数据库所在磁盘空间不足，放不下压缩副本";
}

std::string NoRoomDetail(uint64_t neededBytes, uint64_t freeBytes) {
    return "需要 " + Megabytes(neededBytes) + "，只剩 " + Megabytes(freeBytes) + "，数据库未做任何改动";
}

std::string BackupFailureReason(bool contentDiffers, unsigned long error) {
    std::string why;
    if (contentDiffers)
        why = "备份读回后与数据库不一致";
    else if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        why = "备份盘空间不足";
    else if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        why = "无权写入备份目录";
    else if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY ||
             error == ERROR_DEV_NOT_EXIST)
        why = "备份盘不存在或未就绪";
    else if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        why = "备份目录中已有同名文件";
    else
        why = "无法写入备份" + SystemErrorText(error);
    return "备份失败：" + why;
}

std::string LeftAsideReason(const std::string& asidePath) {
    return "替换失败，原数据库暂存为 " + asidePath + "，下次压缩时会自动改回原名";
}

std::string RepairedWithLossReason(std::string_view damage) {
    constexpr const char* kKeptForReview = "修复会丢失数据，原库未动，修复后的副本和修复报告在备份目录中";
    return std::string(damage) + "；" + kKeptForReview;
}

std::string RepairReportName(std::string_view backupName) { return std::string(backupName) + ".修复报告.txt"; }

std::string RepairedCopyName(std::string_view backupName) {
    // The copy keeps the database's own extension, so Access opens it as it is.
    const std::string name(backupName);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + ".修复后";
    return name.substr(0, dot) + ".修复后" + name.substr(dot);
}

std::string FlattenedLines(std::string_view text) {
    std::string flat;
    for (std::string_view line : SplitAtLineBreaks(text)) flat.append(TrimWhiteSpace(line)).append("；");
    return flat;
}

std::string ReplaceFailureDetail(unsigned long error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
        return "数据库此时被其他程序打开，不能改名" + SystemErrorText(error) + "；原数据库保持原来的内容";
    return "不能改名" + SystemErrorText(error) + "；原数据库保持原来的内容";
}

std::string RowDetailsText(const RowDetails& details) {
    const auto bytes = [](uint64_t n) { return n ? std::to_string(n) + " 字节" : std::string("（未测得）"); };
    std::string text = "结果：" + details.result + "\r\n";
    if (!details.detail.empty()) text += "详情：" + details.detail + "\r\n";
    text += "数据库：" + details.databasePath + "\r\n";
    text += "备份：" + (details.backupPath.empty() ? std::string("（没有备份）") : details.backupPath) + "\r\n";
    text += "原始大小：" + bytes(details.bytesBefore) + "\r\n";
    text += "优化后大小：" + bytes(details.bytesAfter) + "\r\n";
    text += "压缩率：" + (details.ratio.empty() ? std::string("（无）") : details.ratio);
    return text;
}

bool ReclaimsTooLittle(uint64_t sizeNow, uint64_t sizeCompacted, uint32_t percent) {
    if (percent == 0 || sizeNow == 0) return false;
    const uint64_t reclaimed = sizeCompacted < sizeNow ? sizeNow - sizeCompacted : 0;
    return reclaimed * 100 < uint64_t{percent} * sizeNow;
}

std::string RowTooLittleText(uint64_t sizeNow, uint64_t sizeCompacted, uint32_t percent) {
    const uint64_t reclaimed = sizeCompacted < sizeNow ? sizeNow - sizeCompacted : 0;
    char text[128];
    std::snprintf(text, sizeof text, "可回收空间只有 %.1f%%，小于设置的 %u%%，已跳过",
                  sizeNow ? static_cast<double>(reclaimed) * 100.0 / static_cast<double>(sizeNow) : 0.0, percent);
    return text;
}

std::string RunRecordHeader(std::string_view startTime, std::string_view version,
                            const std::vector<std::string>& roots) {
    std::string line = "运行开始：" + std::string(startTime) + "\t程序版本：" +
                       (version.empty() ? std::string("（未知）") : std::string(version)) + "\t扫描目录：";
    for (size_t i = 0; i < roots.size(); ++i) line += (i ? "；" : "") + roots[i];
    if (roots.empty()) line += "（未设置）";
    return line + "\r\n";
}

namespace {

uint64_t Saved(const RunTotals& totals) {
    return totals.bytesBefore > totals.bytesAfter ? totals.bytesBefore - totals.bytesAfter : 0;
}

}  // namespace

std::string RunTotalsLine(const RunTotals& totals) {
    return "合计：数据库 " + std::to_string(totals.databases) + " 个，优化成功 " + std::to_string(totals.compacted) +
           " 个，未处理 " + std::to_string(totals.notProcessed) + " 个，按设置跳过 " + std::to_string(totals.skipped) +
           " 个，未处理到 " + std::to_string(totals.notReached) + " 个；压缩前 " + std::to_string(totals.bytesBefore) +
           " 字节，压缩后 " + std::to_string(totals.bytesAfter) + " 字节，节省 " + std::to_string(Saved(totals)) +
           " 字节；用时 " + std::to_string(totals.seconds) + " 秒；" + (totals.stopped ? "运行被停止" : "运行完成") +
           "\r\n";
}

std::string CompletionAddendum(const RunTotals& totals) {
    char saved[64];
    std::snprintf(saved, sizeof saved, "%.1f", static_cast<double>(Saved(totals)) / (1 << 20));
    std::string text;
    if (totals.skipped) text += "另有 " + std::to_string(totals.skipped) + " 个数据库按设置跳过。";
    text += std::string("共节省空间 ") + saved + " MB。";
    if (totals.stopped) text += "压缩已被停止，还有 " + std::to_string(totals.notReached) + " 个数据库没有处理到。";
    return text;
}

constexpr std::string_view kCompactProgressFormat =
    "正在压缩优化数据库，已优化成功 %u 个文件，未处理 %u 个文件，已用时 %u 秒！";

std::string CompactProgressText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds) {
    return FormatCounts(kCompactProgressFormat.data(), compacted, notProcessed, seconds);
}

bool IsCompactProgressText(std::string_view text) {
    return text.starts_with(kCompactProgressFormat.substr(0, kCompactProgressFormat.find('%')));
}

std::string CompactCompletionText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds) {
    return FormatCounts("压缩优化数据库完成，共优化成功 %u 个文件，有 %u 个文件未处理，总用时 %u 秒！", compacted,
                        notProcessed, seconds);
}
