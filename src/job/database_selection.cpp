#include "job/database_selection.h"

#include "job/database_list.h"

#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "win/byte_text.h"

#include <windows.h>

namespace {

std::string ListPath(const std::string& programDir) { return ProgramFilePath(programDir, kUncheckedListFileName); }

}  // namespace

DatabaseSelection DatabaseSelection::FromText(std::string_view text) {
    DatabaseSelection selection;
    for (std::string_view line : SplitAtLineBreaks(text)) {
        line = TrimWhiteSpace(line);
        if (!line.empty()) selection.Choose(std::string(line), false);
    }
    return selection;
}

DatabaseSelection DatabaseSelection::Read(const std::string& programDir) {
    if (!IsUsableProgramDir(programDir)) return {};  // no folder of ours: no file of ours
    std::string text;
    if (ReadTextFile(ListPath(programDir).c_str(), text) != 1) return {};
    return FromText(text);
}

bool DatabaseSelection::IsChosen(const std::string& path) const { return !m_leftOut.contains(FoldCase(path)); }

void DatabaseSelection::Choose(const std::string& path, bool chosen) {
    if (chosen)
        m_leftOut.erase(FoldCase(path));
    else
        m_leftOut.emplace(FoldCase(path), path);
}

std::string DatabaseSelection::Text() const {
    std::string text;
    for (const auto& [folded, path] : m_leftOut) text += path + "\r\n";
    return text;
}

bool DatabaseSelection::Write(const std::string& programDir) const {
    if (!IsUsableProgramDir(programDir)) return false;
    const std::string path = ListPath(programDir);
    if (m_leftOut.empty()) return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    const std::string text = Text();
    return WriteTextFile(path.c_str(), text.data(), static_cast<unsigned>(text.size())) == 1;
}

bool SaveDatabaseChoice(const std::string& programDir, const std::string& path, bool chosen) {
    DatabaseSelection selection = DatabaseSelection::Read(programDir);
    if (selection.IsChosen(path) == chosen) return true;
    selection.Choose(path, chosen);
    return selection.Write(programDir);
}
