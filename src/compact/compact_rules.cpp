#include "compact/compact_rules.h"

#include "job/backup_root.h"
#include "win/byte_text.h"

#include <cstdio>
#include <cstdlib>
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

std::vector<std::string> BuildWorkList(const std::vector<DatabaseListRecord>& records) {
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (const DatabaseListRecord& record : records)
        if (seen.insert(FoldCase(record.strPath)).second) paths.push_back(record.strPath);
    return paths;
}

std::string RunSuffixFromDraws(const int (&draws)[6]) {
    char text[64];
    std::snprintf(text, sizeof text, "%d%d%d%d%d%d", draws[5], draws[4], draws[3], draws[2], draws[1], draws[0]);
    return std::string(text).substr(0, 6);
}

std::string DrawRunSuffix(int64_t now) {
    std::srand(static_cast<unsigned>(static_cast<uint64_t>(now) & 0xFFFFFFFFu));
    int draws[6];
    for (int& draw : draws) draw = std::rand();
    return RunSuffixFromDraws(draws);
}

std::string FlatBackupName(std::string_view path) {
    return BackslashesToUnderscores(path.size() > 3 ? path.substr(3) : std::string_view());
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

std::string BackupPath(std::string_view stamp, std::string_view backupName) {
    std::string path(kBackupRoot);
    path.append("\\").append(stamp).append("\\").append(backupName);
    return ReduceDoubledBackslashes(path);
}

SplitPath SplitAtLastBackslash(std::string_view path) {
    const size_t at = FindLastBackslash(path);
    if (at == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, at)), std::string(path.substr(at + 1))};
}

std::string TemporaryCopyPath(const SplitPath& path, std::string_view runSuffix) {
    std::string copy = path.folder;
    copy.append("\\").append(path.fileName).append("_").append(runSuffix);
    return copy;
}

std::string RatioText(uint64_t oldBytes, uint64_t newBytes) {
    if (oldBytes == 0 || newBytes == 0 || newBytes >= oldBytes) return "0.00 %";
    char text[64];
    std::snprintf(text, sizeof text, "%2.2f %%",
                  static_cast<double>(oldBytes - newBytes) * 100.0 / static_cast<double>(oldBytes));
    return text;
}

std::string WebServerCommandLine(std::string_view programDir, std::string_view argument) {
    std::string program(programDir);
    program.append("\\iisreset.exe");
    std::string line = "\"" + ReduceDoubledBackslashes(program) + "\" ";
    return line.append(argument);
}

std::string RowFailedText(std::string_view reason) { return std::string("优化过程中发生错误，原因：").append(reason); }

std::string CompactProgressText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds) {
    return FormatCounts("正在压缩优化数据库，已优化成功 %u 个文件，未处理 %u 个文件，已用时 %u 秒！", compacted,
                        notProcessed, seconds);
}

std::string CompactCompletionText(uint32_t compacted, uint32_t notProcessed, uint32_t seconds) {
    return FormatCounts("压缩优化数据库完成，共优化成功 %u 个文件，有 %u 个文件未处理，总用时 %u 秒！", compacted,
                        notProcessed, seconds);
}
