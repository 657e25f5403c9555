#include "scan/search_pattern.h"

#include "platform/file_system.h"

std::string BuildSearchPattern(std::string folder) {
    if (!folder.ends_with("\\*")) {
        if (!folder.ends_with('\\')) folder += '\\';
        folder += '*';
    }
    return ReduceDoubledBackslashes(ReduceDoubledBackslashes(std::move(folder)));
}

std::string SubfolderSearchPattern(std::string path) {
    return ReduceDoubledBackslashes(std::move(path) + "\\*");
}
