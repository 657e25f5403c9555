#pragma once
// Backups kept in bounds: after a run, the run folders beyond the newest N that the settings
// keep go, oldest first. Only folders this program made count (a stamp name with its run
// record inside, and no folder within); the current run's folder never goes.

#include <cstdint>
#include <string>
#include <vector>

// The stamps of the folders removed.
std::vector<std::string> RemoveOldRunFolders(uint32_t keepRuns, const std::string& currentStamp);
