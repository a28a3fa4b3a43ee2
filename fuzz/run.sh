#!/usr/bin/env bash
# Builds a fuzzer with clang (libFuzzer, ASan, UBSan) and runs it. Crashing
# inputs land in fuzz/findings/; copy the ones you fix into fuzz/regressions/
# (the SQLite reader's) or its subfolder named after the target, which ctest
# replays (test_sqlite FuzzRegression.*, test_appdb NoteBodyFuzzRegression.*).
#
#   fuzz/run.sh [SECONDS] [TARGET]   default 600 s, target sqlite_reader;
#                                    lowest priority, one job; the log is
#                                    fuzz-0.log in build-fuzz (sqlite_reader)
#                                    or build-fuzz/TARGET
#   targets: sqlite_reader, protobuf_wire, note_body
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-600}
target=${2:-sqlite_reader}
out="$root/build-fuzz"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")
case "$target" in
  sqlite_reader)
    sources=("$root"/dbrecovery/sqlite/*.cpp)
    kept="$root/fuzz/regressions"
    seeds() { python3 "$root/fuzz/make_seeds.py" "$1"; }
    max_len=140000 ;;
  protobuf_wire | note_body)
    sources=("$root"/dbrecovery/apps/{protobuf_wire,zlib_inflate,note_body_decoding,text_conversion}.cpp -lz)
    kept="$root/fuzz/regressions/$target"
    seeds() { python3 "$root/fuzz/make_note_seeds.py" "$1"; }
    max_len=20000 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
work="$out/$target"
[ "$target" = sqlite_reader ] && work="$out"
mkdir -p "$work/corpus" "$root/fuzz/findings"
clang++ "${flags[@]}" "$root/fuzz/${target}_fuzzer.cpp" "${sources[@]}" -o "$work/${target}_fuzzer"
seeds "$work/seeds"
cd "$work"
exec nice -n 19 "./${target}_fuzzer" -jobs=1 -workers=1 -max_total_time="$seconds" \
  -max_len="$max_len" -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$root/fuzz/findings/" \
  corpus seeds "$kept"
