#!/usr/bin/env bash
# compact_window_exports.sh CORPUS_DIR PAIRS_DIR
# After compact_window_test: every compacted database it left in PAIRS_DIR (N-compacted.mdb)
# must export the same as its backup (N-backup.mdb) under mdbtools, table by table, schema,
# header and rows.
set -euo pipefail
corpus=$1 pairs=$2
dump="$corpus/tools/dump-mdbtools.sh"
[ -f "$pairs/pairs.expected" ] || { echo "compact_window_exports: the window test left no pairs (skipped?)"; exit 77; }
command -v mdb-export >/dev/null || { echo "compact_window_exports: no mdbtools, skipped"; exit 77; }
expected=$(cat "$pairs/pairs.expected")
found=0 failed=0
for compacted in "$pairs"/*-compacted.mdb; do
  [ -e "$compacted" ] || break
  backup=${compacted%-compacted.mdb}-backup.mdb
  found=$((found + 1))
  if ! a=$(bash "$dump" --hash "$compacted") || ! b=$(bash "$dump" --hash "$backup"); then
    echo "$(basename "$compacted"): mdbtools could not export it or its backup"; failed=1; continue
  fi
  if [ "$a" != "$b" ]; then
    echo "$(basename "$compacted") exports differently from its backup:"
    diff <(echo "$b") <(echo "$a") || true
    failed=1
  else
    echo "$(basename "$compacted"): $(echo "$a" | grep -vc ALL-TABLES) tables export the same as the backup"
  fi
done
[ "$found" = "$expected" ] || { echo "compact_window_exports: $found pairs, the window test left $expected"; exit 1; }
echo "compact_window_exports: $found pairs compared"
exit $failed
