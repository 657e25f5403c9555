#!/usr/bin/env bash
# smoke_test.sh SOURCE_DIR BUILD_DIR SCREENSHOT
# Starts the real Quorvelline.exe under Wine on the test display, waits for its window,
# saves a screenshot, closes the window through its close box and expects the program to
# end by itself with exit code 0.
set -euo pipefail
src=$1 build=$2 shot=$3
[ -n "${DISPLAY:-}" ] || { echo "smoke_test: no display, skipped"; exit 77; }
wine_run() { "$src/cmake/wine-run.sh" "$build" "$@"; }

# A folder of its own: no list file, so the window starts with an empty list.
work=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/bin/Quorvelline.exe" "$work/"
rm -f "$shot"
wine_run "$work/Quorvelline.exe" &
app=$!

"$src/scripts/capture-window" "Quorvelline Access" "$shot" 60
[ -s "$shot" ] || { echo "smoke_test: no screenshot"; exit 1; }
# The window is drawn: more than one colour on it.
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 10 ] || { echo "smoke_test: blank screenshot ($colours colours)"; exit 1; }

wine_run "$build/bin/qv_close_window.exe" "Quorvelline Access"
for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then echo "smoke_test: still running after close"; exit 1; fi
wait "$app"
echo "smoke_test: screenshot $shot ($colours colours), program ended"
