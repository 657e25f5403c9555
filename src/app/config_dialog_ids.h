#pragma once
// Resource and control numbers of the settings dialog. Included by its resource script:
// plain #defines only.

#define IDD_CONFIG_DIALOG 129
#define IDC_SCAN_DIRS 1006
#define IDC_CHOOSE_DIR 1012
#define IDC_BACKUP_ROOT 1013
#define IDC_KEEP_RUNS 1014
#define IDC_SKIP_BELOW 1015
