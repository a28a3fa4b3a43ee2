#!/usr/bin/env bash
# Builds the SQLite reader fuzzer with clang (libFuzzer, ASan, UBSan) and runs
# it. Crashing inputs land in fuzz/findings/; copy the ones you fix into
# fuzz/regressions/, which ctest replays (test_sqlite, FuzzRegression.*).
#
#   fuzz/run.sh [SECONDS]   default 600; lowest priority, one job; the log is
#                           build-fuzz/fuzz-0.log
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-600}
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$root/fuzz/findings"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/fuzz/sqlite_reader_fuzzer.cpp" "$root"/dbrecovery/sqlite/*.cpp \
  -o "$out/sqlite_reader_fuzzer"
python3 "$root/fuzz/make_seeds.py" "$out/seeds"
cd "$out"
exec nice -n 19 ./sqlite_reader_fuzzer -jobs=1 -workers=1 -max_total_time="$seconds" \
  -max_len=140000 -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$root/fuzz/findings/" \
  corpus seeds "$root/fuzz/regressions"
