#pragma once
// Failure codes of a compaction beyond the reader's own (jet/core/error.h), and the
// descriptions every compaction failure carries. Each kind of failure has its own code so the
// caller (the COM layer, jetcompact's exit status) can tell them apart.
//
// | code        | kind                                                  |
// |-------------|-------------------------------------------------------|
// | 0x800A0101  | source file missing                                   |
// | 0x800A0102  | source held open for writing by another program       |
// | 0x800A0103  | destination folder missing                            |
// | 0x800A0104  | destination folder not writable                       |
// | 0x800A0106  | the written copy does not read back like the source   |
// | 0x800A0107  | the written copy fails the structural check           |
// | 0x800A0108  | the source changed during the compaction              |
// | 0x800A0109  | the destination name cannot be used (empty, too long) |
// | 0x800A010A  | a repair cannot mend the source (too much of it lost) |
// The file layer's and reader's codes (not Jet 4, Jet 3, ACE, wrong password, damage,
// destination exists, disk full, I/O) are passed on unchanged; damage the structural check finds in the source is
// kCorrupt too.

#include <string>

#include "jet/core/error.h"

namespace jet::compact_code {

inline constexpr ErrorCode kSourceMissing = ErrorCode(0x800A0101);
inline constexpr ErrorCode kSourceLocked = ErrorCode(0x800A0102);
inline constexpr ErrorCode kFolderMissing = ErrorCode(0x800A0103);
inline constexpr ErrorCode kFolderNotWritable = ErrorCode(0x800A0104);
inline constexpr ErrorCode kCopyDiffers = ErrorCode(0x800A0106);
inline constexpr ErrorCode kCheckFailed = ErrorCode(0x800A0107);
inline constexpr ErrorCode kSourceChanged = ErrorCode(0x800A0108);
inline constexpr ErrorCode kDestinationUnusable = ErrorCode(0x800A0109);
inline constexpr ErrorCode kBeyondRepair = ErrorCode(0x800A010A);

}  // namespace jet::compact_code

namespace jet {

// The description that leads every compaction failure of `code` (the detail follows it).
std::string CompactFailureText(ErrorCode code);

}  // namespace jet
