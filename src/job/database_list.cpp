#include "job/database_list.h"

#include "job/database_selection.h"

#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "win/byte_text.h"
#include "win/file.h"

namespace {

// Field k: the text between the k-th and (k+1)-th TAB; the last field runs to the end.
bool Field(std::string_view line, int k, std::string_view& field) {
    size_t start = 0;
    for (int i = 0; i < k; ++i) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return false;
        start = tab + 1;
    }
    const size_t end = line.find('\t', start);
    field = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return true;
}

}  // namespace

int ScrambleBuffer(unsigned char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return 0;
    for (uint32_t i = 0; i < length; ++i) buffer[i] ^= kListFileKey;
    return 1;
}

std::string EscapeRecordText(std::string text) {
    ReplaceAll(text, "\t", "___rep_vyn_char_tab");
    ReplaceAll(text, "\r", "___rep_vyn_char_r");
    ReplaceAll(text, "\n", "___rep_vyn_char_n");
    return text;
}

std::string FormatDatabaseRecord(std::string_view scanDate, std::string_view fileName, uint64_t sizeBytes,
                                 std::string_view lastWrite, std::string_view path) {
    std::string line;
    line.append(scanDate).append("\t");
    line.append(EscapeRecordText(std::string(fileName))).append("\t");
    line.append(std::to_string(sizeBytes)).append("\t");
    line.append(lastWrite).append("\t");
    line.append(EscapeRecordText(std::string(path))).append("\r\n");
    return line;
}

std::vector<DatabaseListRecord> ParseDatabaseList(std::string content) {
    std::vector<DatabaseListRecord> records;
    if (content.size() < 10) return records;
    ScrambleBuffer(reinterpret_cast<unsigned char*>(content.data()), static_cast<uint32_t>(content.size()));

    for (std::string_view line : SplitAtLineBreaks(content)) {
        line = TrimWhiteSpace(line);
        if (line.size() < 10) continue;
        std::string_view path;
        if (!Field(line, 4, path)) continue;
        path = TrimWhiteSpace(path);
        if (path.size() < 3) continue;

        std::string_view name, size, lastWrite;
        Field(line, 1, name);
        Field(line, 2, size);
        Field(line, 3, lastWrite);
        records.push_back({std::string(name), std::string(size), std::string(lastWrite), std::string(path)});
    }
    return records;
}

std::string LoadedSizeText(std::string_view sizeField) {
    // atol: leading white space, an optional sign, then digits up to the first non-digit.
    size_t i = 0;
    while (i < sizeField.size() && TrimWhiteSpace(sizeField.substr(i, 1)).empty()) ++i;
    bool negative = false;
    if (i < sizeField.size() && (sizeField[i] == '+' || sizeField[i] == '-')) negative = sizeField[i++] == '-';
    uint64_t value = 0;
    for (; i < sizeField.size() && sizeField[i] >= '0' && sizeField[i] <= '9'; ++i)
        value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + (sizeField[i] - '0');

    if (negative) {
        // A signed 32-bit value taken as unsigned, as the 32-bit reading gives it.
        const uint32_t magnitude = value > 0x80000000u ? 0x80000000u : static_cast<uint32_t>(value);
        return std::to_string((0u - magnitude) >> 10) + " KB";
    }
    // Below 2 GiB this is exactly the 32-bit reading; larger files keep their true size.
    return std::to_string(value >> 10) + " KB";
}

bool IsUsableProgramDir(const std::string& programDir) { return programDir.size() >= 3 && programDir.size() <= 255; }

std::string DatabaseListPath(const std::string& programDir) {
    return ProgramFilePath(programDir, kDatabaseListFileName);
}

int AppendToDatabaseList(const unsigned char* buffer, uint32_t length, std::string programDir) {
    if (buffer == nullptr || length < 10) return 0;
    if (!IsUsableProgramDir(programDir)) return 0;

    CFile file;
    if (!OpenWithRetry(file, DatabaseListPath(programDir).c_str(),
                       CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::shareExclusive))
        return 0;
    try {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(file.Handle(), zero, nullptr, FILE_END)) return 0;
        file.Write(buffer, length);
        file.Close();
        return 1;
    } catch (...) {
        return 0;
    }
}

void WriteDatabaseRecord(const std::string& scanDate, const std::string& fileName, uint64_t sizeBytes,
                         const std::string& lastWrite, const std::string& path) {
    const std::string line = FormatDatabaseRecord(scanDate, fileName, sizeBytes, lastWrite, path);
    if (line.size() <= 10) return;
    std::vector<unsigned char> buffer(line.begin(), line.end());
    ScrambleBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
    AppendToDatabaseList(buffer.data(), static_cast<uint32_t>(buffer.size()), g_strProgramDir);
}

DatabaseList ReadDatabaseList(const std::string& programDir) {
    DatabaseList list;
    std::string content;
    if (!IsUsableProgramDir(programDir) || ReadLargeTextFile(DatabaseListPath(programDir).c_str(), content) != 1)
        return list;
    if (content.size() < 10) {
        list.outcome = DatabaseListRead::TooShort;
        return list;
    }
    list.records = ParseDatabaseList(std::move(content));
    list.outcome = list.records.empty() ? DatabaseListRead::NoRecord : DatabaseListRead::Records;
    return list;
}

void LoadDatabaseList(WindowOps& window) {
    window.SetListLayout(ListLayout::Scan);
    window.RemoveAllRows();
    int row = 0;
    const DatabaseSelection selection = DatabaseSelection::Read(g_strProgramDir);
    for (const DatabaseListRecord& record : ReadDatabaseList(g_strProgramDir).records) {
        window.InsertRow(row, std::to_string(row + 1));
        window.SetRowChecked(row, selection.IsChosen(record.strPath));
        window.SetCell(row, ScanColumn::FileName, record.strFileName);
        window.SetCell(row, ScanColumn::Size, LoadedSizeText(record.strSize));
        window.SetCell(row, ScanColumn::LastWrite, record.strLastWrite);
        window.SetCell(row, ScanColumn::Path, record.strPath);
        ++row;
    }
}
