#pragma once
// Turns the content of scandir.txt into the list of roots a scan walks.

#include <string>
#include <string_view>
#include <vector>

// Keeps, in order and with duplicates, each trimmed line of 3 to 255 bytes that reads
// "?:\..." and does not begin with the backup root. Lines are split at runs of CR and LF.
std::vector<std::string> FilterRootLines(std::string_view text);
