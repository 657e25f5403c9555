#pragma once
// The depth-first walk below one root: every file is counted and tested for the Jet 4
// signature; each database gets a list-view row, a status refresh and a list-file record.

#include "scan/scan_job.h"

// Walks job.strFolder (a root, with or without "\" or "\*") and everything below it. Polls
// the scan flag at its entry and before every directory entry: after a stop the entry in
// hand is finished and nothing after it is examined, at any level.
void WalkFolder(ScanJob& job);
