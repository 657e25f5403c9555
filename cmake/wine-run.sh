#!/bin/sh
# Runs a Windows program under Wine for the build tree given as $1.
# Used as the cross-compiling emulator, so every Windows test goes through here.
# The prefix lives inside the build tree; drives D: and E: map to folders beside it, so the
# fixed backup root on D: works in tests and a test can hold the same path on two drives.
# ANSI code page 936 comes from the zh_CN locale.
set -eu
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export LC_ALL=zh_CN.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine

if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
  # One process initialises the prefix; parallel test starts wait for it.
  mkdir -p "$build"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      wineserver -w 2>/dev/null || true
      touch "$WINEPREFIX/.qv-ready"
    fi
  ) 9>"$build/wineprefix.lock"
fi
# Also in a prefix made before a drive was added; a parallel start may make the link first.
for drive in d e; do
  if [ "$(readlink "$WINEPREFIX/dosdevices/$drive:")" != "$build/drive_$drive" ]; then
    mkdir -p "$build/drive_$drive"
    ln -sfn "$build/drive_$drive" "$WINEPREFIX/dosdevices/$drive:" 2>/dev/null || true
  fi
done
# Start the prefix's server here, detached from our output: a server that the program
# starts would inherit the caller's pipe (ctest's), and the caller would wait for it to exit.
wineserver -p10 </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
