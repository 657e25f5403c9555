#!/usr/bin/env bash
# Compaction job benchmark: a batch of corpus databases (every real one and the generated ones
# up to MAX_MB, default 15 MB) compacted under Wine through the real main window, beside the
# engine alone on the same files (what jetcompact runs, in-process, so no process start is
# counted) with a copy of each database to its backup before it and, after it, the compacted
# copy copied over the database (two file copies in all) or renamed over it (the job's own
# replacement). Each run starts from fresh copies; the best of REPEAT runs (default 3) of each
# is kept. The closing note gives the job's overhead beyond the engine and the file work, its
# fixed 100 ms pause per compacted database aside (aim: at most 10%): within the window run
# (its rows' state texts time its engine calls and backup copies) and beside the separate runs,
# each also without the time spent inside the list view's row inserts and texts (slow under
# Wine). The separate runs' figures move with the machine's load and its disk flushes.
#   bench/compact_job.sh
# Uses the Windows build ($QV_BUILD_DIR/windows, default build/windows). Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
B="${QV_BUILD_DIR:-$root/build}/windows"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"
repeat=${REPEAT:-3}
max_bytes=$((${MAX_MB:-15} * 1024 * 1024))
cmake --build "$B" --target compact_job_bench qv_iisreset_standin >/dev/null
bench="$B/bin/compact_job_bench.exe"

work=$(mktemp -d /tmp/qv-compact-job-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/corpus_largest.sh"  # copy_database

sources=("$corpus"/real/*.mdb)
for f in "$corpus"/generated/*.mdb.gz; do
  (($(gzip -l "$f" | awk 'NR==2 {print $2}') <= max_bytes)) && sources+=("$f")
done
fresh_batch() {
  rm -rf "$work/batch"
  mkdir "$work/batch"
  for f in "${sources[@]}"; do copy_database "$f" "$work/batch" >/dev/null; done
  chmod u+w "$work/batch"/*.mdb  # the corpus is read-only, and copies keep that
  sync  # the copies' writing does not fall into the run
}

winpath() { echo "Z:$1" | tr / '\\'; }
run() { # mode [args]
  fresh_batch
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/cmake/wine-run.sh" "$B" "$bench" "$1" "$(winpath "$work/batch")" \
    "${@:2}" 2> >(grep -v "X connection to" >&2) | tr -d '\r'
}
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }
# keep_faster BEST NEW: the line with the smaller ms.
keep_faster() { if [ -z "$1" ] || (($(echo "$2" | field ms) < $(echo "$1" | field ms))); then echo "$2"; else echo "$1"; fi; }

run bare copy >/dev/null  # warm the file cache and the Wine prefix
copy="" rename="" window=""
for ((i = 0; i < repeat; i++)); do
  copy=$(keep_faster "$copy" "$(run bare copy)")
  rename=$(keep_faster "$rename" "$(run bare rename)")
  window=$(keep_faster "$window" "$(run window "$(winpath "$B/bin/iisreset.exe")")")
done

fresh_batch
echo "batch: ${#sources[@]} files, $(du -cb "$work/batch"/*.mdb | tail -1 | cut -f1) bytes; best of $repeat runs each"
printf '%s\n' "$copy" "$rename" "$window"
# The pause follows each database that was compacted (a refused one leaves its step before it).
# The window run's own engine and backup times come from its rows' state texts, so its
# overhead is also known from one run, whatever the machine's load does between runs.
awk -v c="$(echo "$copy" | field ms)" -v r="$(echo "$rename" | field ms)" -v w="$(echo "$window" | field ms)" \
  -v we="$(echo "$window" | field engine_ms)" -v wf="$(echo "$window" | field files_ms)" \
  -v lv="$(echo "$window" | field list_view_ms)" -v n="$(echo "$window" | field compacted)" \
  -v nc="$(echo "$copy" | field compacted)" -v nr="$(echo "$rename" | field compacted)" 'BEGIN {
    pause = n * 100
    job = w - pause
    rest = job - we - wf
    printf "window run %.0f ms = pauses %d + engine %.0f + backup copies %.0f + the rest %.0f ms (%.0f ms of it inside the list view)\n", w, pause, we, wf, rest, lv
    printf "overhead, pauses aside (aim: at most 10%%):\n"
    printf "  within the window run, beyond its engine and copies:  %6.1f%%  (%.1f%% without the list view)\n", 100 * rest / (we + wf), 100 * (rest - lv) / (we + wf)
    printf "  beside the engine alone with two copies:              %6.1f%%  (%.1f%% without the list view)\n", 100 * (job - c) / c, 100 * (job - lv - c) / c
    printf "  beside the engine alone with a copy and a rename:     %6.1f%%  (%.1f%% without the list view)\n", 100 * (job - r) / r, 100 * (job - lv - r) / r
    if (nc != n || nr != n) printf "note: compacted %d in the window, %d and %d by the engine alone\n", n, nc, nr
  }'
