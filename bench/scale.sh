#!/usr/bin/env bash
# How the engine scales: for generated web-site-shaped databases of each size (MB), warm cache,
# the median of REPEAT runs (default 3) of
#   copy        cp SRC X && sync X (jetcompact flushes its copy too)
#   jetcompact  SRC DST, verification and both structural checks included; the ratio to the
#               copy is the median of the rounds' ratios: the copy and jetcompact (and the one
#               below) run in turn, round after round, so that the machine's drift between
#               rounds moves both alike
#               also with --threads 1, whose copy must equal the default run's byte for byte
#               (the script fails if it does not)
#   jetcheck    SRC, and how far its size estimate is from the compacted size
#   jetdump     export of every user table, one after the other
#   mdb-export  the same tables with mdbtools
# and each tool's peak private memory (anonymous resident memory: bench/measure.py), then one
# table of it all.
#   bench/scale.sh [MB...]        (default 30 300 1024)
# Files are made by bench/generated_sites.sh (jetgen, into $QV_BENCH_CACHE). Uses the native
# build ($QV_BUILD_DIR/native).
# Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
B="${QV_BUILD_DIR:-$root/build}/native"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"
repeat=${REPEAT:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30 300 1024)
bin="$B/bin"
for tool in jetgen jetcompact jetcheck jetdump; do
  [ -x "$bin/$tool" ] || { echo "scale: build the native configuration first ($bin/$tool)" >&2; exit 1; }
done
command -v mdb-export >/dev/null || { echo "scale: mdb-export (mdbtools) is missing" >&2; exit 1; }
measure="$root/bench/measure.py"
native_bin=$bin
. "$root/bench/generated_sites.sh"
. "$root/bench/turns.sh"

mkdir -p "$cache"
work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# runs NAME CMD...: runs CMD REPEAT times (CMD may use $out, removed before each run); sets
# NAME_s to the median time and NAME_kb to the largest peak private memory.
runs() {
  local name=$1 i t kb rc times=() peak=0
  shift
  for ((i = 0; i < repeat; i++)); do
    rm -f "$out"
    read -r t kb rc < <("$measure" "$@")
    [ "$rc" = 0 ] || { echo "scale: $* failed (exit $rc)" >&2; exit 1; }
    times+=("$t")
    ((kb > peak)) && peak=$kb
  done
  printf -v "${name}_s" '%s' "$(median_of "${times[@]}")"
  printf -v "${name}_kb" '%s' "$peak"
}

# every_table NAME CMD...: `CMD TABLE` for every user table of $db, one after the other.
every_table() {
  local name=$1 t args=()
  shift
  while read -r t; do
    [ ${#args[@]} -eq 0 ] || args+=(::)
    args+=("$@" "$t")
  done < <("$bin/jetdump" tables "$db")
  runs "$name" "${args[@]}"
}

# Each of the timed commands below writes $out anew.
before_copy() { rm -f "$out"; }
before_compact() { rm -f "$out"; }
before_compact1() { rm -f "$out"; }

load_before=$(cut -d' ' -f1 /proc/loadavg)
rows=()
for mb in "${sizes[@]}"; do
  db=$(generated_site "$mb")
  size=$(stat -c %s "$db")
  out="$work/out.mdb"
  cat "$db" >/dev/null  # every run starts from a warm cache

  cmd_copy=(sh -c 'cp "$1" "$2" && sync "$2"' _ "$db" "$out")
  cmd_compact=("$bin/jetcompact" "$db" "$out")
  cmd_compact1=("$bin/jetcompact" --threads 1 "$db" "$out")
  in_turn copy compact compact1
  ratio=$(median_ratio "$compact_t" "$copy_t")
  # The workers only share out the reading: one thread must write the same copy.
  one="$work/one-thread.mdb"
  rm -f "$out" "$one"
  "$bin/jetcompact" "$db" "$out" >/dev/null
  "$bin/jetcompact" --threads 1 "$db" "$one" >/dev/null
  if ! cmp "$out" "$one" >&2; then
    echo "scale: FAILED: jetcompact --threads 1 wrote another copy of $(basename "$db") than the default run" >&2
    exit 1
  fi
  compacted=$(stat -c %s "$out")
  rm -f "$out" "$one"
  runs check "$bin/jetcheck" "$db"
  estimate=$("$bin/jetcheck" "$db" | sed -n 's/^estimated compacted size: [0-9]* pages (\([0-9]*\) bytes).*/\1/p')
  every_table dump "$bin/jetdump" export "$db"
  every_table mdb mdb-export "$db"

  rows+=("$(awk -v size="$size" -v out="$compacted" -v est="$estimate" \
    -v cs="$copy_s" -v ks="$compact_s" -v k1="$compact1_s" -v kr="$ratio" -v kk="$compact_kb" -v hs="$check_s" -v hk="$check_kb" \
    -v ds="$dump_s" -v dk="$dump_kb" -v ms="$mdb_s" -v mk="$mdb_kb" 'BEGIN {
      printf "| %.0f MB | %.2f s | %.2f s | %.2f s | %.1fx | %.1f MB | %.0f MB (%+.1f%%) | %.2f s | %.1f MB | %.2f s | %.1f MB | %.2f s | %.1f MB | %.1fx |",
        size / 1048576, cs, ks, k1, kr, kk / 1024, out / 1048576, (out > 0 ? 100 * (est - out) / out : 0),
        hs, hk / 1024, ds, dk / 1024, ms, mk / 1024, (ds > 0 ? ms / ds : 0) }')")
  echo "${rows[-1]}" >&2
done

echo
echo "median of $repeat runs, warm cache (copy and jetcompact in turn; ratio = the median of the rounds' ratios);" \
  "memory = peak private (anonymous resident) memory;" \
  "$(nproc) cores, load average $load_before at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
echo "| file | copy | jetcompact | jetcompact 1 thread | ratio | jetcompact mem | compacted (jetcheck estimate) | jetcheck | jetcheck mem | jetdump | jetdump mem | mdb-export | mdb-export mem | mdb-export / jetdump |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
