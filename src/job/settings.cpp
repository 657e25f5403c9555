#include "job/settings.h"

#include "job/backup_root.h"
#include "job/database_list.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "win/byte_text.h"

#include <charconv>

namespace {

constexpr std::string_view kKeepRunsKey = "KeepRuns";
constexpr std::string_view kBackupRootKey = "BackupRoot";
constexpr std::string_view kSkipBelowPercentKey = "SkipBelowPercent";

std::string SettingsPath(const std::string& programDir) { return ProgramFilePath(programDir, kSettingsFileName); }

}  // namespace

bool AcceptBackupRoot(std::string_view given, std::string& root) {
    const std::string trimmed(TrimWhiteSpace(given));
    std::string normalized;
    if (!NormalizeDrivePath(trimmed, normalized) || normalized.size() > 200) return false;
    root = normalized;
    return true;
}

bool AcceptWholeNumber(std::string_view given, uint32_t most, uint32_t& number) {
    const std::string_view text = TrimWhiteSpace(given);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > most) return false;
    number = value;
    return true;
}

Settings Settings::FromText(std::string_view text) {
    Settings settings;
    for (std::string_view line : SplitAtLineBreaks(text)) {
        line = TrimWhiteSpace(line);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == ';' || equals == std::string_view::npos) continue;
        const std::string_view key = TrimWhiteSpace(line.substr(0, equals));
        const std::string_view value = line.substr(equals + 1);
        if (EqualsNoCase(key, kKeepRunsKey)) AcceptWholeNumber(value, kMostRunsKept, settings.keepRuns);
        if (EqualsNoCase(key, kSkipBelowPercentKey))
            AcceptWholeNumber(value, kMostSkipPercent, settings.skipBelowPercent);
        if (EqualsNoCase(key, kBackupRootKey)) AcceptBackupRoot(value, settings.backupRoot);
    }
    return settings;
}

std::string Settings::Text() const {
    std::string text =
        "; Quorvelline 的设置。KeepRuns：保留最近几次运行的备份，0 表示全部保留；\r\n"
        "; BackupRoot：备份目录，每次运行在其中新建一个以时间命名的目录。\r\n";
    text += std::string(kKeepRunsKey) + "=" + std::to_string(keepRuns) + "\r\n";
    text += std::string(kBackupRootKey) + "=" + (backupRoot.empty() ? std::string(kDefaultBackupRoot) : backupRoot) +
            "\r\n";
    text += std::string(kSkipBelowPercentKey) + "=" + std::to_string(skipBelowPercent) + "\r\n";
    return text;
}

Settings Settings::Read(const std::string& programDir) {
    if (!IsUsableProgramDir(programDir)) return {};  // no folder of ours: the defaults
    std::string text;
    if (ReadTextFile(SettingsPath(programDir).c_str(), text) != 1) return {};
    return FromText(text);
}

bool Settings::Write(const std::string& programDir) const {
    if (!IsUsableProgramDir(programDir)) return false;
    const std::string text = Text();
    return WriteTextFile(SettingsPath(programDir).c_str(), text.data(), static_cast<unsigned>(text.size())) == 1;
}
