#include "search_pattern.h"

#include "byte_text.h"

std::string BuildSearchPattern(std::string folder) {
    if (!folder.ends_with("\\*")) {
        if (!folder.ends_with('\\')) folder += '\\';
        folder += '*';
    }
    CollapseDoubledBackslashes(folder);
    CollapseDoubledBackslashes(folder);
    return folder;
}

std::string SubfolderSearchPattern(std::string path) {
    path += "\\*";
    CollapseDoubledBackslashes(path);
    return path;
}
