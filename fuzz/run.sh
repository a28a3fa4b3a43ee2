#!/usr/bin/env bash
# Builds the SQLite reader fuzzer with clang (libFuzzer, ASan, UBSan) and runs
# it. Crashing inputs land in fuzz/findings/; copy the ones you fix into
# fuzz/regressions/, which ctest replays (test_sqlite, FuzzRegression).
#
#   fuzz/run.sh [SECONDS]      default 600; runs at the lowest priority, one job
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
out=build-fuzz
mkdir -p "$out" fuzz/findings
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. fuzz/sqlite_reader_fuzzer.cpp dbrecovery/sqlite/*.cpp -o "$out/sqlite_reader_fuzzer"
corpus="$out/corpus"
mkdir -p "$corpus"
python3 fuzz/make_seeds.py "$out/seeds"
exec nice -n 19 "$out/sqlite_reader_fuzzer" -jobs=1 -workers=1 -max_total_time="$seconds" \
  -max_len=140000 -rss_limit_mb=2048 -timeout=20 -artifact_prefix=fuzz/findings/ \
  "$corpus" "$out/seeds" fuzz/regressions
