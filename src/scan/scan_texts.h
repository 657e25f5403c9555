#pragma once
// The texts the scan writes into the status line and the size column.

#include <cstdint>
#include <string>

// Whole seconds since startTick, in unsigned 32-bit tick arithmetic (wraps like the tick count).
uint32_t ElapsedSeconds(uint32_t nowTick, uint32_t startTick);

// "正在扫描，已扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！"
std::string ScanProgressText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds);

// "扫描完成，共扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！"
std::string ScanCompletionText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds);
