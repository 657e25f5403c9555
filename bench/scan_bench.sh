#!/usr/bin/env bash
# Scan benchmark: generates trees of 50,000 and 100,000 files (a few of them Jet 4 databases,
# some large files without the signature, the rest small), then times under Wine a whole scan
# through the real main window against a bare walk that opens and tests the same files with
# no window. Prints files per second, the ratio full/bare (aim: at most 1.5) and the peak
# private memory growth of each run, which should not grow with the tree.
#   bench/scan_bench.sh [FILES]     (default 100000; a tree of half as many is scanned too)
# Uses the Windows build ($QV_BUILD_DIR/windows, default build/windows). Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
B="${QV_BUILD_DIR:-$root/build}/windows"
files=${1:-100000}
cmake --build "$B" --target scan_bench >/dev/null
bench="$B/bin/scan_bench.exe"

work=$(mktemp -d /tmp/qv-scan-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# FILES files in folders of 200 under folders of 50: one database per 10,000 files and one
# large non-database per 1,000; the rest are page-sized text files.
make_tree() { # dir files
  python3 - "$1" "$2" <<'PY'
import os, sys
top, count = sys.argv[1], int(sys.argv[2])
sig = bytes([0, 1, 0, 0]) + b"Standard Jet DB" + bytes([0, 1, 0, 0])
big = sig + bytes(100000 - len(sig))
plain_big = bytes(100000)
page = b"<% Response.Write(\"x\") %>\n" * 40
for i in range(count):
    folder = os.path.join(top, "site%03d" % (i // 10000), "dir%03d" % (i // 200 % 50))
    if i % 200 == 0:
        os.makedirs(folder, exist_ok=True)
    if i % 10000 == 5000:
        name, data = "data%d.mdb" % i, big
    elif i % 1000 == 500:
        name, data = "backup%d.bak" % i, plain_big
    else:
        name, data = "page%d.asp" % i, page
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
PY
}

winpath() { echo "Z:$1" | tr / '\\'; }
run() { # mode dir
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/cmake/wine-run.sh" "$B" "$bench" "$1" "$(winpath "$2")" |
    tr -d '\r'
}
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }

for n in $((files / 2)) "$files"; do
  tree="$work/tree$n"
  make_tree "$tree" "$n"
  run bare "$tree" >/dev/null  # warm the file cache and the Wine prefix
  bare=$(run bare "$tree")
  again=$(run bare "$tree")  # the faster of two, as the file cache varies between runs
  (($(echo "$again" | field ms) < $(echo "$bare" | field ms))) && bare=$again
  full=$(run full "$tree")
  echo "$bare"
  echo "$full"
  awk -v b="$(echo "$bare" | field ms)" -v f="$(echo "$full" | field ms)" -v n="$n" \
    'BEGIN { printf "tree of %d files: full scan / bare walk = %.2f\n", n, f / b }'
done
