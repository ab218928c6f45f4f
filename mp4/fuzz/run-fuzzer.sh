#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them for a given time.
#   mp4/fuzz/run-fuzzer.sh [TARGET=mp4_fuzz] [seconds=60] [extra libFuzzer options...]
# TARGET: mp4_fuzz, mp4_blocks_fuzz, mp4_telemetry_fuzz, mp4_roundtrip_fuzz or names_fuzz.
# New inputs go to a scratch corpus in the build folder; the committed seeds are read, never
# written. Crashes are written to build-fuzz/crashes-TARGET/; copy a fixed one into the target's
# corpus so that the test suite replays it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
target="${1:-mp4_fuzz}"
seconds="${2:-60}"
shift $(( $# < 2 ? $# : 2 ))
build="$root/build-fuzz"
case "$target" in
  mp4_fuzz) seeds="$here/corpus" ;;
  mp4_blocks_fuzz) seeds="$here/corpus-blocks" ;;
  mp4_telemetry_fuzz) seeds="$here/corpus-telemetry" ;;
  mp4_roundtrip_fuzz) seeds="$here/corpus-roundtrip" ;;
  names_fuzz) seeds="$root/catalogue/fuzz/corpus" ;;
  *) echo "unknown fuzz target $target" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLAR_FUZZ=ON -DQUILLAR_BUILD_UI=OFF -DQUILLAR_BENCH=OFF -DQUILLAR_WERROR=ON >/dev/null
cmake --build "$build" -j 2 --target "$target"

mkdir -p "$build/corpus-$target" "$build/crashes-$target"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/mp4/fuzz/$target" -max_total_time="$seconds" -max_len=400000 -rss_limit_mb=2048 \
  -artifact_prefix="$build/crashes-$target/" -print_final_stats=1 \
  "$@" "$build/corpus-$target" "$seeds"
