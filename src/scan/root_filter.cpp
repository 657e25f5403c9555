#include "scan/root_filter.h"

#include "scan/backup_root.h"
#include "scan/byte_text.h"

namespace {

bool IsAcceptedRoot(std::string_view line) {
    if (line.size() < 3 || line.size() > 255) return false;
    // The first character is not tested: only the colon and backslash of a drive path.
    if (line[1] != ':' || line[2] != '\\') return false;
    return !StartsWithBackupRoot(line);
}

}  // namespace

std::vector<std::string> FilterRootLines(std::string_view text) {
    std::vector<std::string> roots;
    for (std::string_view line : SplitAtLineBreaks(TrimWhiteSpace(text))) {
        line = TrimWhiteSpace(line);
        if (IsAcceptedRoot(line)) roots.emplace_back(line);
    }
    return roots;
}
