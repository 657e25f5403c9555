#include "job/backup_root.h"

#include "win/byte_text.h"

namespace {

std::string& Root() {
    static std::string root(kDefaultBackupRoot);
    return root;
}

}  // namespace

const std::string& BackupRoot() { return Root(); }

void SetBackupRoot(const std::string& root) { Root() = root.empty() ? std::string(kDefaultBackupRoot) : root; }

bool StartsWithBackupRoot(std::string_view path) {
    const std::string& root = BackupRoot();
    return path.size() >= root.size() && EqualsNoCase(path.substr(0, root.size()), root);
}
