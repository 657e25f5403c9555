#pragma once
// Resource and control numbers. Included by the resource script: plain #defines only.

#define IDD_QUORVELLINE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_DB_LIST 1000
#define IDC_SCAN 1001
#define IDC_COMPACT 1002
#define IDC_WEBSITE 1003
#define IDC_SETTINGS 1005
#define IDC_TITLE 1008
#define IDC_STOP_SCAN 1009
#define IDC_STOP_COMPACT 1010
#define IDC_STATUS 1011
