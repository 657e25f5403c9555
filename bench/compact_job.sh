#!/usr/bin/env bash
# Compaction job benchmark, under Wine, in three parts:
#  1. The batch: the corpus databases (every real one and the generated ones up to MAX_MB,
#     default 15 MB) compacted through the real main window (Scan, then Compact), beside the
#     engine alone on the same files (what jetcompact runs, in-process, so no process start is
#     counted) with a copy of each database to its backup before it and, after it, the
#     compacted copy copied over the database (two file copies in all) or renamed over it (the
#     job's own replacement). Each run starts from fresh copies; the best of REPEAT runs
#     (default 3) of each is kept. The closing note gives the job's overhead beyond the engine
#     and the file work, its fixed 100 ms pause per compacted database aside (aim: at most
#     10%): within the window run (its rows' state texts time its engine calls and backup
#     copies; the backup runs beside the engine, whose time then holds what the backup took
#     longer) and beside the separate runs, each also without the time spent inside the list
#     view's row inserts and texts (slow under Wine).
#  2. Downtime, database by database: each database of the batch, and the generated ones of
#     GEN_MB (default "30 300 1024" MB, made as bench/scale.sh makes them), compacted alone
#     through the window: the web server's downtime (from the control program's stop to its
#     start, by the ticks the stand-in iisreset logs as each call ends), beside the engine
#     alone in-process under the same Wine, jetcompact.exe under that Wine (the whole process),
#     a plain copy of the file under that Wine (CopyFile, then flushed, as the engine flushes its
#     copy) and native jetcompact, all on the same file; the five in turn, REPEAT rounds,
#     medians, the downtime against the engine and against jetcompact.exe as the median of the
#     rounds' ratios.
#  3. jetcompact.exe under Wine (the whole process) against native jetcompact on the generated
#     files of EXE_MB (default "300 1024"), at the default threads and at one, and native
#     jetcompact against a plain copy (cp, then sync), in turn: medians, the median of the
#     rounds' ratios, and each one's peak private memory (bench/measure.py).
# PARTS (default "1 2 3") picks the parts to run; with DOWNTIME_CORPUS=0, part 2 takes only the
# generated files of GEN_MB. Every part prints the load average around it; the separate runs'
# figures move with the machine's load and its disk flushes.
#   bench/compact_job.sh
# Uses the Windows build ($QV_BUILD_DIR/windows, default build/windows) and the native one
# ($QV_BUILD_DIR/native). Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# One X server for every window run.
if [ -z "${QV_COMPACT_JOB_DISPLAY:-}" ]; then
  exec env QV_COMPACT_JOB_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
B="${QV_BUILD_DIR:-$root/build}/windows"
native_bin="${QV_BUILD_DIR:-$root/build}/native/bin"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"
repeat=${REPEAT:-3}
max_bytes=$((${MAX_MB:-15} * 1024 * 1024))
read -ra gen_mb <<<"${GEN_MB:-30 300 1024}"
read -ra exe_mb <<<"${EXE_MB:-300 1024}"
wants() { [[ " ${PARTS:-1 2 3} " == *" $1 "* ]]; }
cmake --build "$B" --target compact_job_bench qv_iisreset_standin jetcompact >/dev/null
for tool in jetgen jetcompact; do
  [ -x "$native_bin/$tool" ] || { echo "compact_job: build the native configuration first ($native_bin/$tool)" >&2; exit 1; }
done
bench="$B/bin/compact_job_bench.exe"
measure="$root/bench/measure.py"

work=$(mktemp -d /tmp/qv-compact-job-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/corpus_largest.sh"  # copy_database
. "$root/bench/generated_sites.sh"
. "$root/bench/turns.sh"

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
wine_run() { "$root/cmake/wine-run.sh" "$B" "$@" 2> >(grep -v "X connection to" >&2) | tr -d '\r'; }
run() { # mode [args]
  fresh_batch
  wine_run "$bench" "$1" "$(winpath "$work/batch")" "${@:2}"
}
field() { sed -n "s/.* $1=\([0-9.-]*\).*/\1/p"; }
# keep_faster BEST NEW: the line with the smaller ms.
keep_faster() { if [ -z "$1" ] || (($(echo "$2" | field ms) < $(echo "$1" | field ms))); then echo "$2"; else echo "$1"; fi; }

# Runs that write $out remove the last one first (in_turn calls before_<name>).
before_exe() { rm -f "$out"; }
before_native() { rm -f "$out"; }

# --- 1. The batch --------------------------------------------------------------------------
if wants 1; then
load_before=$(load_now)
run bare copy >/dev/null  # warm the file cache and the Wine prefix
copy="" rename="" window=""
for ((i = 0; i < repeat; i++)); do
  copy=$(keep_faster "$copy" "$(run bare copy)")
  rename=$(keep_faster "$rename" "$(run bare rename)")
  window=$(keep_faster "$window" "$(run window "$(winpath "$B/bin/iisreset.exe")")")
done

fresh_batch
echo "1. the batch: ${#sources[@]} files, $(du -cb "$work/batch"/*.mdb | tail -1 | cut -f1) bytes; best of $repeat runs each;" \
  "$(nproc) cores, load average $load_before at the start, $(load_now) at the end"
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

fi

# --- 2. Downtime, database by database ---------------------------------------------------
if wants 2; then
# Each round: a window run of the database alone (a fresh copy of it in a folder of its own,
# which the run replaces), then the engine, jetcompact.exe, the copy and native jetcompact on $db
# into $out. A database the engine refuses (one with a password) or the window leaves gets a row
# that says so.
time_window() {
  rm -rf "$work/one"
  mkdir "$work/one"
  local one line
  one=$(copy_database "$db" "$work/one")
  chmod u+w "$one"
  sync
  line=$(wine_run "$bench" window "$(winpath "$work/one")" "$(winpath "$B/bin/iisreset.exe")")
  if [ "$(echo "$line" | field compacted)" != 1 ]; then
    if [ "$(echo "$line" | field databases)" = 0 ]; then
      echo "left by the window (its scan does not take it)" >"$work/left"
    else
      echo "not compacted through the window" >"$work/left"
    fi
    echo 0
    return
  fi
  awk -v ms="$(echo "$line" | field downtime_ms)" 'BEGIN { printf "%.3f", ms / 1000 }'
}
# The engine and the copy as the bench program times them in its process (no process start).
in_process() { # mode: prints its seconds
  rm -f "$out"
  local line
  line=$(wine_run "$bench" "$1" "$(winpath "$db")" "$(winpath "$out")")
  [ -n "$(echo "$line" | field ms)" ] || { echo "compact_job: $1 of $db failed: $line" >&2; exit 1; }
  awk -v ms="$(echo "$line" | field ms)" 'BEGIN { printf "%.3f", ms / 1000 }'
}
time_engine() { in_process engine; }
time_copy() { in_process copy; }
load_before=$(load_now)
downtime_rows=()
databases=()
[ "${DOWNTIME_CORPUS:-1}" = 0 ] || databases=("${sources[@]}")
for mb in "${gen_mb[@]}"; do databases+=("$(generated_site "$mb")"); done
for src in "${databases[@]}"; do
  case $src in
    *.gz) db=$(copy_database "$src" "$work") ;;
    *) db=$src ;;
  esac
  out="$work/out.mdb"
  cat "$db" >/dev/null  # a warm cache for every run
  name=$(basename "$db") size=$(stat -L -c %s "$db")
  rm -f "$out" "$work/left"
  if ! "$native_bin/jetcompact" "$db" "$out" >/dev/null 2>&1; then
    downtime_rows+=("$(awk -v name="$name" -v size="$size" 'BEGIN { printf "| %s | %.1f MB | refused by the engine | | | | | | | |", name, size / 1048576 }')")
    [ "$db" = "$src" ] || rm -f "$db"
    continue
  fi
  cmd_exe=("$root/cmake/wine-run.sh" "$B" "$B/bin/jetcompact.exe" "$(winpath "$db")" "$(winpath "$out")")
  cmd_native=("$native_bin/jetcompact" "$db" "$out")
  in_turn window engine exe copy native
  if [ -e "$work/left" ]; then
    downtime_rows+=("$(awk -v name="$name" -v size="$size" -v why="$(cat "$work/left")" 'BEGIN { printf "| %s | %.1f MB | %s | | | | | | | |", name, size / 1048576, why }')")
    [ "$db" = "$src" ] || rm -f "$db"
    continue
  fi
  # The downtime less the job's fixed 100 ms pause before the replacement.
  unpaused_t=$(for t in $window_t; do awk -v t="$t" 'BEGIN { printf "%.3f ", t - 0.1 }'; done)
  # shellcheck disable=SC2086
  downtime_rows+=("$(awk -v name="$name" -v size="$size" -v d="$window_s" -v e="$engine_s" -v x="$exe_s" \
    -v c="$copy_s" -v n="$native_s" -v r="$(median_ratio "$window_t" "$engine_t")" \
    -v rx="$(median_ratio "$window_t" "$exe_t")" -v ux="$(median_ratio "$unpaused_t" "$exe_t")" 'BEGIN {
      printf "| %s | %.1f MB | %.2f s | %.2f s | %.2f s | %.2f s | %.2f s | %.2fx | %.2fx | %.2fx |", name, size / 1048576, d, e, x, c, n, r, rx, ux }')")
  echo "${downtime_rows[-1]}" >&2
  [ "$db" = "$src" ] || rm -f "$db"
done
rm -rf "$work/one" "$out"
echo
echo "2. downtime, database by database: medians of $repeat rounds (the window run, then the engine, jetcompact.exe, the" \
  "copy and native jetcompact in turn), downtime / engine and downtime / jetcompact.exe = the median of the rounds'" \
  "ratios; $(nproc) cores, load average $load_before at the start, $(load_now) at the end"
echo "| database | size | downtime (iisreset /stop to /start) | engine alone, in-process, Wine | jetcompact.exe, Wine | plain copy, Wine | native jetcompact | downtime / engine | downtime / jetcompact.exe | downtime less the 100 ms pause / jetcompact.exe |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${downtime_rows[@]}"

fi

# --- 3. jetcompact.exe against native jetcompact -----------------------------------------
if wants 3; then
load_before=$(load_now)
exe_rows=()
before_exe1() { rm -f "$out"; }
before_native1() { rm -f "$out"; }
before_cpsync() { rm -f "$out"; }
for mb in "${exe_mb[@]}"; do
  db=$(generated_site "$mb")
  out="$work/out.mdb"
  cat "$db" >/dev/null
  cmd_exe=("$root/cmake/wine-run.sh" "$B" "$B/bin/jetcompact.exe" "$(winpath "$db")" "$(winpath "$out")")
  cmd_native=("$native_bin/jetcompact" "$db" "$out")
  cmd_exe1=("$root/cmake/wine-run.sh" "$B" "$B/bin/jetcompact.exe" --threads 1 "$(winpath "$db")" "$(winpath "$out")")
  cmd_native1=("$native_bin/jetcompact" --threads 1 "$db" "$out")
  cmd_cpsync=(sh -c 'cp "$1" "$2" && sync "$2"' _ "$db" "$out")
  in_turn exe native exe1 native1 cpsync
  exe_rows+=("$(awk -v size="$(stat -L -c %s "$db")" -v x="$exe_s" -v n="$native_s" -v r="$(median_ratio "$exe_t" "$native_t")" \
    -v xk="$exe_kb" -v nk="$native_kb" -v x1="$exe1_s" -v n1="$native1_s" -v r1="$(median_ratio "$exe1_t" "$native1_t")" \
    -v xk1="$exe1_kb" -v nk1="$native1_kb" -v c="$cpsync_s" -v rc="$(median_ratio "$native_t" "$cpsync_t")" \
    -v rc1="$(median_ratio "$native1_t" "$cpsync_t")" 'BEGIN {
      printf "| %.0f MB | default | %.2f s | %.2f s | %.2fx | %.1f MB | %.1f MB | %.2f s | %.2fx |\n", size / 1048576, x, n, r, xk / 1024, nk / 1024, c, rc
      printf "| %.0f MB | 1 | %.2f s | %.2f s | %.2fx | %.1f MB | %.1f MB | | %.2fx |", size / 1048576, x1, n1, r1, xk1 / 1024, nk1 / 1024, rc1 }')")
  echo "${exe_rows[-1]}" >&2
done
rm -f "$out"
echo
echo "3. jetcompact.exe under Wine against native jetcompact, and native jetcompact against a plain copy (cp, then sync):" \
  "medians of $repeat rounds in turn, ratios = the median of the rounds' ratios, memory = peak private (anonymous" \
  "resident) memory; $(nproc) cores, load average $load_before at the start, $(load_now) at the end"
echo "| file | threads | jetcompact.exe, Wine | native jetcompact | .exe / native | .exe mem (with Wine's own) | native mem | cp + sync | native / copy |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${exe_rows[@]}"
fi
