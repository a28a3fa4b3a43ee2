#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build-fuzz/
# and runs one of them.
#
#   scripts/fuzz.sh                list the targets
#   scripts/fuzz.sh NAME SECONDS   run fuzz/NAME_fuzzer.cpp for SECONDS (one job,
#                                  low priority); the corpus grows in
#                                  build-fuzz/corpus/NAME, inputs that crash or
#                                  hang land in fuzz/findings/NAME/, the log is
#                                  build-fuzz/NAME.log. Fix a finding, then keep
#                                  it in fuzz/regressions/NAME/ (ctest replays it).
# Seeds: fuzz/seeds/NAME/ when present, and the kept inputs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ $# -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do basename "$f" _fuzzer.cpp; done
  exit 0
fi
name=$1
seconds=${2:-600}
[ -f "fuzz/${name}_fuzzer.cpp" ] || { echo "fuzz.sh: no target fuzz/${name}_fuzzer.cpp" >&2; exit 2; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRIVO_FUZZ=ON \
  -DRETRIVO_BUILD_TESTS=OFF -DRETRIVO_BUILD_BENCH=OFF "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${name}_fuzzer" >/dev/null
corpus="build-fuzz/corpus/$name"
findings="fuzz/findings/$name"
mkdir -p "$corpus" "$findings"
inputs=("$corpus")
[ -d "fuzz/seeds/$name" ] && inputs+=("fuzz/seeds/$name")
[ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
echo "fuzz.sh: $name for $seconds s; log build-fuzz/$name.log"
set +e
nice -n 10 "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${inputs[@]}" >"build-fuzz/$name.log" 2>&1
rc=$?
set -e
grep -E '^stat::(number_of_executed_units|peak_rss_mb)|Done [0-9]+ runs' "build-fuzz/$name.log" || true
if [ $rc -ne 0 ]; then
  echo "fuzz.sh: $name FAILED (exit $rc); see build-fuzz/$name.log and $findings/" >&2
  exit 1
fi
echo "fuzz.sh: $name ran clean"
