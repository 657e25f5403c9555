#!/usr/bin/env bash
# Fuzzes the Jet reader, the structural check, the compaction and the repair into memory for
# SECONDS (default 60), in a build folder of its own (clang, -fsanitize=fuzzer,address,undefined).
# Not part of scripts/test.
#   fuzz/run.sh [SECONDS] [JOBS]
# Crashes, leaks and hangs are written to <build>/fuzz/artifacts; the growing input corpus is
# kept in <build>/fuzz/inputs between runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
jobs=${2:-4}
B="${QV_BUILD_DIR:-$root/build}/fuzz"
corpus="${QV_CORPUS_DIR:-$root/../shared/corpus}"

if [ ! -f "$B/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQV_BUILD_TESTS=OFF -DQV_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    >/dev/null
fi
cmake --build "$B" -j 8 --target jet_fuzz

# Seeds: the small real files and the small generated ones (larger inputs only slow it down).
seeds="$B/seeds"
mkdir -p "$seeds" "$B/inputs" "$B/artifacts"
if [ -d "$corpus/real" ]; then
  find "$corpus/real" -maxdepth 1 -name '*.mdb' -size -400k -exec cp -n {} "$seeds/" \;
  for g in "$corpus"/generated/g01_*.mdb.gz "$corpus"/generated/g16_*.mdb.gz; do
    [ -f "$g" ] && { [ -f "$seeds/$(basename "$g" .gz)" ] || gzip -dc "$g" >"$seeds/$(basename "$g" .gz)"; }
  done
else
  echo "run.sh: corpus not found at $corpus; fuzzing from an empty input" >&2
fi

cd "$B/artifacts"
exec "$B/bin/jet_fuzz" "$B/inputs" "$seeds" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
  -max_len=450000 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$B/artifacts/" -print_final_stats=1
