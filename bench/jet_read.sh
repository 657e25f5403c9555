#!/usr/bin/env bash
# Reads every user table of the largest corpus database with jetdump and with mdbtools'
# mdb-export, in one run, and prints the time of each, the ratio and the peak memory
# (/usr/bin/time). A small file is read too, to show that memory does not grow with the file.
#   bench/jet_read.sh [DB]      (REPEAT=N reads every table N times per tool, default 5)
# Uses the native build ($QV_BUILD_DIR/native, default build/native). Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
B="${QV_BUILD_DIR:-$root/build}/native"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"
repeat=${REPEAT:-5}
jetdump="$B/bin/jetdump"
[ -x "$jetdump" ] || { echo "jet_read: build the native configuration first ($jetdump)" >&2; exit 1; }
command -v mdb-export >/dev/null || { echo "jet_read: mdb-export (mdbtools) is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/corpus_largest.sh"
src=${1:-$(largest)}
db=$(copy_database "$src" "$work")
small="$work/small.mdb"
cp "$corpus/real/jackcess__empty.mdb" "$small"

# run LABEL TOOL DB: reads every user table with TOOL; prints "seconds peak_kb".
run() {
  local tool=$1 file=$2
  local tables=()
  mapfile -t tables < <("$jetdump" tables "$file")
  /usr/bin/time -f '%e %M' -o "$work/time" bash -c '
    tool=$1 file=$2 repeat=$3; shift 3
    for ((i = 0; i < repeat; i++)); do
      for t in "$@"; do
        if [ "$tool" = jetdump ]; then "$0" export "$file" "$t"; else mdb-export "$file" "$t"; fi
      done
    done >/dev/null' "$jetdump" "$tool" "$file" "$repeat" "${tables[@]}"
  cat "$work/time"
}

echo "database: $(basename "$db") ($(stat -c %s "$db") bytes, $("$jetdump" tables "$db" | wc -l) user tables)"
run jetdump "$db" >/dev/null  # warm the page cache once
read -r jt jm < <(run jetdump "$db")
read -r mt mm < <(run mdb-export "$db")
read -r _ sjm < <(run jetdump "$small")
echo "every table read $repeat times per tool"
echo "jetdump:    ${jt} s, peak ${jm} KB"
echo "mdb-export: ${mt} s, peak ${mm} KB"
awk -v j="$jt" -v m="$mt" 'BEGIN { if (j > 0) printf "ratio: jetdump is %.2fx as fast as mdb-export\n", m / j }'
echo "jetdump peak on a $(stat -c %s "$small")-byte file: ${sjm} KB"
