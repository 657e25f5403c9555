#include "scan/scan_texts.h"

#include <cstdio>

namespace {

std::string FormatCounts(const char* format, uint32_t files, uint32_t databases, uint32_t seconds) {
    char text[256];
    std::snprintf(text, sizeof text, format, files, databases, seconds);
    return text;
}

}  // namespace

uint32_t ElapsedSeconds(uint32_t nowTick, uint32_t startTick) {
    return (nowTick - startTick) / 1000;
}

std::string ScanProgressText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds) {
    return FormatCounts("正在扫描，已扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！", filesScanned,
                        databasesFound, seconds);
}

std::string ScanCompletionText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds) {
    return FormatCounts("扫描完成，共扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！", filesScanned,
                        databasesFound, seconds);
}
