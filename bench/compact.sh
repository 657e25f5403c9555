#!/usr/bin/env bash
# Compacts the largest corpus database with jetcompact beside a plain copy of the same file
# (cp, then fsync, as jetcompact flushes its copy too), in one run, and prints the best time
# of each over REPEAT runs (default 5), the ratio and jetcompact's peak memory against the file
# size. A compaction includes reading the copy back, comparing it and checking it.
#   bench/compact.sh [DB]
# Uses the native build ($QV_BUILD_DIR/native, default build/native). Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
B="${QV_BUILD_DIR:-$root/build}/native"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"
repeat=${REPEAT:-5}
jetcompact="$B/bin/jetcompact"
[ -x "$jetcompact" ] || { echo "compact: build the native configuration first ($jetcompact)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/corpus_largest.sh"
src=${1:-$(largest)}
db=$(copy_database "$src" "$work")
size=$(stat -c %s "$db")
cat "$db" >/dev/null  # both start from a warm cache

# best CMD...: runs CMD (which writes $work/out) REPEAT times; prints "seconds peak_kb" of the fastest.
best() {
  local i t kb best_t="" best_kb=0
  for ((i = 0; i < repeat; i++)); do
    rm -f "$work/out"
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    read -r t kb <"$work/time"
    if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN{exit !(a < b)}'; then best_t=$t; fi
    ((kb > best_kb)) && best_kb=$kb
  done
  echo "$best_t $best_kb"
}

read -r copy_s copy_kb < <(best bash -c 'cp "$1" "$2" && sync "$2"' _ "$db" "$work/out")
read -r compact_s compact_kb < <(best "$jetcompact" "$db" "$work/out")
after=$(stat -c %s "$work/out")
# For scale: one structural check of the source, which a compaction runs before it writes
# (and once more on its copy).
read -r check_s _ < <(best "$B/bin/jetcheck" "$db")

echo "database:        $(basename "$db"), $size bytes -> $after bytes compacted"
echo "plain copy:      ${copy_s} s (best of $repeat)"
echo "jetcompact:      ${compact_s} s (best of $repeat)"
echo "  for scale:     ${check_s} s for one jetcheck of the source"
awk -v a="$compact_s" -v b="$copy_s" 'BEGIN{ if (b > 0) printf "ratio:           %.2f x the copy time (aim: at most 2)\n", a / b; else print "ratio:           copy too fast to measure" }'
awk -v kb="$compact_kb" -v s="$size" 'BEGIN{ printf "peak memory:     %d KB = %.0f%% of the file size (aim: well below)\n", kb, 100 * kb * 1024 / s }'
