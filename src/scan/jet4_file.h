#pragma once
// The scan's test of one file on disk for the Jet 4 signature.

// 1 when the file at path is a Jet 4 database, else 0 (also when it cannot be opened).
// The file is opened for reading while denying others write access, so a database that
// another process holds open for writing fails the open and is not reported. At most 1,024
// bytes are read, and none from a file too small to be a database.
int IsJet4Database(const char* path);
