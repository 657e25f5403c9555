// The structural check of a whole database (what `jetcheck` prints): every page accounted for
// once, usage maps agreeing with page owners, row counts, index entries against live rows,
// long-value chains and the global map. The compactor runs it on its source and its output.
#pragma once

#include "jet/check/check_report.h"

namespace jet {

class Database;

struct CheckOptions {
    unsigned workers = 0;  // threads reading the file; 0: WorkerCount()'s default
};

// Never throws for damage inside the file: what it cannot read becomes a finding naming the
// page (and row). Only I/O errors propagate. The report does not depend on the workers.
CheckReport CheckDatabase(const Database& db, const CheckOptions& options = {});

}  // namespace jet
