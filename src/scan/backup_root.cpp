#include "scan/backup_root.h"

namespace {
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool StartsWithBackupRoot(std::string_view path) {
    if (path.size() < kBackupRoot.size()) return false;
    // The root is ASCII, so no byte of a double-byte character can match a compared position.
    for (size_t i = 0; i < kBackupRoot.size(); ++i)
        if (AsciiLower(path[i]) != kBackupRoot[i]) return false;
    return true;
}
