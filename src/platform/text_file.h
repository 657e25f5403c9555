#pragma once
// Whole-file reading and writing of the state files (scandir.txt, MdbFile.db). Content is
// carried as bytes: no code-page conversion, no byte-order mark, no line-end translation.
// Opens are retried only on a sharing violation. Results are 1 (success) or 0.

#include "win/file.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr uint64_t kTextFileLimit = 0xFFFFF;         // 1,048,575 bytes
inline constexpr uint64_t kLargeTextFileLimit = 0x63FFFFF;  // 104,857,599 bytes
inline constexpr int kOpenAttempts = 31;                    // the first and 30 retries
inline constexpr unsigned kRetryPauseMilliseconds = 100;

// Reads a whole file of 1 to kTextFileLimit bytes into result. On failure result is left
// alone when the file could not be opened and emptied when its size is refused or fewer
// bytes arrive than its length.
int ReadTextFile(const char* path, std::string& result);
// The same with the limit kLargeTextFileLimit.
int ReadLargeTextFile(const char* path, std::string& result);

// Makes the file hold exactly the given bytes. The bytes go to a new file in the same folder
// first, which then takes the old file's place in one step, so a write that fails leaves the
// old content as it was. A holder of the old file is waited for like an open.
int WriteTextFile(const char* path, const void* data, unsigned length);

// The folder in which WriteTextFile stages the new content of target, so that the final
// rename stays on one volume and is a single step.
std::string StagingFolder(const char* target);

// Runs attempt until it gives anything but a sharing violation, at most kOpenAttempts times,
// pausing kRetryPauseMilliseconds after each sharing violation. True when it gave none.
bool RetryOnSharingViolation(const std::function<CFileException::Cause()>& attempt);

// Opens file with flags, retrying as above.
bool OpenWithRetry(CFile& file, const char* path, unsigned flags);

// The pause between attempts is Sleep; tests swap in their own to count pauses.
using RetryPause = void (*)(unsigned milliseconds);
RetryPause SetRetryPause(RetryPause pause);  // gives the previous one
