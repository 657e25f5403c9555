#pragma once
// Shows the databases of the list file in the main window's list view.

#include "app/window_ops.h"

// Rebuilds the scan layout, removes every row and adds one numbered row per record of the
// list file in g_strProgramDir, in file order. A missing or unreadable file leaves the list empty.
void LoadDatabaseList(WindowOps& window);
