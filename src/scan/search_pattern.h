#pragma once
// Folder-search patterns of the directory walk.

#include <string>

// The pattern for a root as the walk receives it: with or without a trailing "\" or "\*"
// it becomes "<folder>\*", and runs of up to four backslashes anywhere become one.
std::string BuildSearchPattern(std::string folder);

// The pattern for a sub-folder found by the search: "<path>\*" with doubled backslashes
// collapsed once.
std::string SubfolderSearchPattern(std::string path);
