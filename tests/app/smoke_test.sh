#!/usr/bin/env bash
# smoke_test.sh SOURCE_DIR BUILD_DIR SCREENSHOT
# Starts the real Quorvelline.exe under Wine on a virtual display, waits for its window,
# saves a screenshot, closes the window through its close box and expects the program to
# end by itself with exit code 0.
set -euo pipefail
src=$1 build=$2 shot=$3
command -v Xvfb >/dev/null || { echo "smoke_test: no Xvfb, skipped"; exit 77; }
# Linked statically: nothing but system libraries to load.
objdump=x86_64-w64-mingw32-objdump
if $objdump -p "$build/bin/Quorvelline.exe" | grep -iE 'DLL Name: *(lib|mingw)'; then
  echo "smoke_test: Quorvelline.exe needs a DLL that Windows does not have"; exit 1
fi

# A folder of its own: no list file, so the window starts with an empty list.
work=$(mktemp -d)
app= virtual_display_pid=
trap '[ -n "$app" ] && kill "$app" 2>/dev/null
      [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null
      rm -rf "$work"' EXIT
# A display of its own: other tests' windows stay out of the screenshot.
. "$src/scripts/virtual-display.sh"
start_virtual_display
cp "$build/bin/Quorvelline.exe" "$work/"
rm -f "$shot"
# The runner execs Wine, so this is the program's own process.
# Wine's output goes to a file: a Wine server started here would keep ctest's pipe open.
"$src/cmake/wine-run.sh" "$build" "$work/Quorvelline.exe" >"$work/wine.log" 2>&1 &
app=$!

"$src/scripts/capture-window" "Quorvelline Access" "$shot" 60 "$app"
[ -s "$shot" ] || { echo "smoke_test: no screenshot"; exit 1; }
# The window is drawn: more than one colour on it.
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 10 ] || { echo "smoke_test: blank screenshot ($colours colours)"; exit 1; }

"$src/cmake/wine-run.sh" "$build" "$build/bin/qv_close_window.exe" "$(basename "$work")\\Quorvelline.exe" \
  >>"$work/wine.log" 2>&1 || { echo "smoke_test: no window to close"; exit 1; }
for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then echo "smoke_test: still running after close"; exit 1; fi
wait "$app"
app=
echo "smoke_test: screenshot $shot ($colours colours), program ended"
