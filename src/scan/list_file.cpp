#include "scan/list_file.h"

#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "win/file.h"

#include <vector>

bool IsUsableProgramDir(const std::string& programDir) {
    return programDir.size() >= 3 && programDir.size() <= 255;
}

std::string DatabaseListPath(const std::string& programDir) {
    return ProgramFilePath(programDir, kDatabaseListFileName);
}

int AppendToDatabaseList(const unsigned char* buffer, uint32_t length, std::string programDir) {
    if (buffer == nullptr || length < 10) return 0;
    if (!IsUsableProgramDir(programDir)) return 0;

    CFile file;
    if (!OpenWithRetry(file, DatabaseListPath(programDir).c_str(),
                       CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite |
                           CFile::shareExclusive))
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

void WriteDatabaseRecord(const std::string& scanDate, const std::string& fileName,
                         uint64_t sizeBytes, const std::string& lastWrite,
                         const std::string& path) {
    const std::string line = FormatDatabaseRecord(scanDate, fileName, sizeBytes, lastWrite, path);
    if (line.size() <= 10) return;
    std::vector<unsigned char> buffer(line.begin(), line.end());
    ScrambleBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
    AppendToDatabaseList(buffer.data(), static_cast<uint32_t>(buffer.size()), g_strProgramDir);
}

std::vector<DatabaseListRecord> ReadDatabaseList(const std::string& programDir) {
    std::string content;
    if (!IsUsableProgramDir(programDir)) return {};
    if (ReadLargeTextFile(DatabaseListPath(programDir).c_str(), content) != 1) return {};
    return ParseDatabaseList(std::move(content));
}
