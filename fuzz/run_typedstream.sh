#!/usr/bin/env bash
# Builds the typedstream reader fuzzer with clang (libFuzzer, ASan, UBSan)
# and runs it. Crashing inputs land in fuzz/findings/typedstream/; copy the
# ones you fix into fuzz/regressions/typedstream/, which ctest replays
# (test_appdb, TypedstreamFuzzRegression.*).
#
#   fuzz/run_typedstream.sh [SECONDS]   default 600; lowest priority, one job
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-600}
out="$root/build-fuzz"
mkdir -p "$out/typedstream-corpus" "$root/fuzz/findings/typedstream"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/fuzz/typedstream_fuzzer.cpp" "$root/dbrecovery/formats/typedstream.cpp" \
  -o "$out/typedstream_fuzzer"
cd "$out"
exec nice -n 19 ./typedstream_fuzzer -jobs=1 -workers=1 -max_total_time="$seconds" \
  -max_len=4096 -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$root/fuzz/findings/typedstream/" \
  typedstream-corpus "$root/fuzz/regressions/typedstream"
