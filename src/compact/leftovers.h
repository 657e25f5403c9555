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

// The database a killed run set aside as `name` in `folder` (a leftover of that kind) gets its
// own name back when that name is free: its path then, else empty. Nothing else is touched.
// For the scan, which would otherwise leave it out of the list, so that no later run gives it
// its name back and the site stays without it.
std::string GiveBackSetAsideDatabase(const std::string& folder, const std::string& name);

// Removes the unproven backups in every run folder below the backup root.
void RemoveUnprovenBackups();
