#include "scan/search_pattern.h"

#include "win/path_text.h"

namespace {
// Whether the folder already ends in a separator of its own (in code page 936 the last byte
// of a character such as "錦" is 0x5C too, and is no separator).
bool EndsInBackslash(const std::string& folder) {
    return !folder.empty() && FindLastBackslash(folder) == folder.size() - 1;
}
}  // namespace

std::string BuildSearchPattern(std::string folder) {
    const bool has_star = folder.ends_with('*') && EndsInBackslash(folder.substr(0, folder.size() - 1));
    if (!has_star) {
        if (!EndsInBackslash(folder)) folder += '\\';
        folder += '*';
    }
    return ReduceDoubledBackslashes(ReduceDoubledBackslashes(std::move(folder)));
}

std::string SubfolderSearchPattern(std::string path) {
    return ReduceDoubledBackslashes(std::move(path) + "\\*");
}
