#!/bin/sh
# dpi144_prefix.sh SOURCE_DIR ROOT
# Makes (once) the Wine prefix below ROOT whose display is at 144 DPI, a screen at 150 %: Wine
# takes the DPI from the prefix's registry as each program starts, so it is set in a prefix of
# its own, and the tests running meanwhile in the usual prefix keep 96. Its windows are
# unmanaged, as in the usual prefix.
# Output goes nowhere: a Wine server started here would otherwise keep ctest's pipe open.
set -eu
run="$1/cmake/wine-run.sh"
"$run" "$2" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
"$run" "$2" reg import "$1/tests/app/unmanaged_windows.reg" >/dev/null 2>&1
