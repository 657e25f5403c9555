#!/usr/bin/env bash
# Prints one Markdown table row per corpus database that jetcompact accepts: source size,
# compacted size, the structural check's estimate of the minimum (jetcheck), and the time
# the compaction took (wall clock, including the read-back comparison and check).
#   bench/compact_table.sh
# Uses the native build ($QV_BUILD_DIR/native, default build/native). Not part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
B="${QV_BUILD_DIR:-$root/build}/native"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"
jetcompact="$B/bin/jetcompact" jetcheck="$B/bin/jetcheck"
[ -x "$jetcompact" ] && [ -x "$jetcheck" ] || { echo "compact_table: build the native configuration first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

password_for() {
  case $(basename "$1") in
    mdb-reader__V2000_with-password.mdb) echo password ;;
    ucanaccess__password.mdb) echo ucanaccess ;;
    *) echo "" ;;
  esac
}

echo "| file | source | compacted | saved | check's estimate | time |"
echo "|---|---:|---:|---:|---:|---:|"
for f in "$corpus"/real/*.mdb "$corpus"/generated/*.mdb.gz; do
  name=$(basename "${f%.gz}")
  db="$work/$name"
  case $f in *.gz) gzip -dc "$f" >"$db" ;; *) cp "$f" "$db" ;; esac
  pw=$(password_for "$f")
  args=()
  [ -n "$pw" ] && args=(--password "$pw")
  estimate=$("$jetcheck" "$db" "${args[@]}" 2>/dev/null | sed -n 's/^estimated compacted size: .*(\([0-9]*\) bytes).*/\1/p' || true)
  start=$(date +%s.%N)
  if "$jetcompact" "$db" "$work/out.mdb" "${args[@]}" >/dev/null 2>"$work/err"; then
    end=$(date +%s.%N)
    before=$(stat -c %s "$db") after=$(stat -c %s "$work/out.mdb")
    awk -v n="$name" -v b="$before" -v a="$after" -v e="${estimate:-0}" -v s="$start" -v t="$end" 'BEGIN {
      printf "| `%s` | %d KB | %d KB | %.1f%% | %s | %.2f s |\n", n, b / 1024, a / 1024, 100 * (b - a) / b,
             (e > 0 ? sprintf("%d KB", e / 1024) : "-"), t - s }'
  else
    echo "| \`$name\` | $(($(stat -c %s "$db") / 1024)) KB | refused: $(head -c 160 "$work/err" | tr '\n|' '  ') | | | |"
  fi
  rm -f "$db" "$work/out.mdb"
done
