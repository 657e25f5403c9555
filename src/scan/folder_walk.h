#pragma once
// The depth-first walk below one root: every file is counted and tested for the Jet 4
// signature; each database gets a list-view row, a status refresh and a list-file record.

#include "scan/scan_job.h"

// Walks job.strFolder (a root, with or without "\" or "\*") and everything below it. Polls
// the scan flag at its entry and before every directory entry: after a stop the entry in
// hand is finished and nothing after it is examined, at any level.
void WalkFolder(ScanJob& job);

// 1 when the file at path is a Jet 4 database, else 0 (also when it cannot be opened).
// The file is opened for reading while denying others write access, so a database that
// another process holds open for writing fails the open and is not reported. At most 1,024
// bytes are read, and none from a file too small to be a database.
int IsJet4Database(const char* path);
