#pragma once
// What a killed run left behind (job/leftover_names.h), put right by a later run: beside a
// database, its compacted copies and the engine's partial files go, and a database that was
// set aside for its replacement gets its name back when it has none, or goes when the
// replacement is in place (its backup was proven before it was set aside); in the backup
// root's run folders, backups that were never proven go. Only the leftovers of processes of
// this program that no longer run (or of this very process) are touched.

#include <string>

// Puts right the leftovers of the database at path. True when a database set aside was given
// its name back.
bool PutRightLeftoversOf(const std::string& path);

// Removes the unproven backups in every run folder below the backup root.
void RemoveUnprovenBackups();
