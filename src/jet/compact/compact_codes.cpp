/*
 * Gives the Chinese description for a compaction's error code by searching a fixed table, with a
 * general text for codes that have no row.
 */
#include "jet/compact/compact_codes.h"

#include <utility>

namespace jet {
namespace {

// Mixes the compaction's own codes with those passed on from the reader. The search takes the
// first match, so a second row for the same code would have no effect.
const std::pair<ErrorCode, const char*> kTexts[] = {
    {compact_code::kSourceMissing, "源数据库不存在"},
    {compact_code::kSourceLocked, "源数据库正被其他程序以写方式打开"},
    {compact_code::kFolderMissing, "目标文件夹不存在"},
    {compact_code::kFolderNotWritable, "目标文件夹不可写"},
    {ErrorCode::kDiskFull, "磁盘空间不足"},
    {compact_code::kCopyDiffers, "压缩后的副本与源数据库不一致"},
    {compact_code::kCheckFailed, "压缩后的副本未通过结构检查"},
    {compact_code::kSourceChanged, "压缩期间源数据库被更改"},
    {compact_code::kDestinationUnusable, "目标文件名不可用"},
    {compact_code::kBeyondRepair, "数据库损坏过重，无法修复"},
    {ErrorCode::kNotJet, "不是 Jet 4 数据库"},
    {ErrorCode::kJet3, "不是 Jet 4 数据库（Jet 3 / Access 97）"},
    {ErrorCode::kAce, "不是 Jet 4 数据库（ACE / Access 2007 及以后）"},
    {ErrorCode::kMsisam, "不是 Jet 4 数据库（MSISAM）"},
    {ErrorCode::kUnknownVersion, "不是 Jet 4 数据库（未知版本）"},
    {ErrorCode::kBadPassword, "不是有效的密码 (Not a valid password)"},
    {ErrorCode::kCorrupt, "源数据库已损坏"},
    {ErrorCode::kExists, "目标文件已存在"},
    {ErrorCode::kUnsupported, "不支持的数据库结构"},
    {ErrorCode::kIo, "文件读写失败"},
};

}  // namespace

std::string CompactFailureText(ErrorCode code) {
    for (const auto& [c, text] : kTexts)
        if (c == code) return text;
    // Reached by a code without a row, so the result is not empty even then.
    return "压缩失败";
}

}  // namespace jet
