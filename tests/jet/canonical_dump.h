// The corpus' canonical table dump (the text format that corpus/tools/dump-mdbreader.mjs and
// the Jackcess harness print), built from our decoded values, so our reading can be checked
// against the shipped Jackcess hashes, g14 included.
#pragma once

#include <string>

#include "jet/catalog/database.h"

namespace jet::testing {

// "TABLE <name> <kind>\n", COLUMN lines, "ROWS n\n", sorted ROW lines, "END\n".
std::string CanonicalSection(const Database& db, const std::string& name, const std::string& kind);

// One value as the canonical dump prints it ("NULL", "d:<bits>", "dt:...", "\"text\"", ...).
std::string CanonicalValue(const Column& column, const Value& value);

}  // namespace jet::testing
