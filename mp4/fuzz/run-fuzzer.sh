#!/usr/bin/env bash
# Builds the box-reader fuzz target with clang and runs it for a given time.
#   mp4/fuzz/run-fuzzer.sh [seconds=60] [extra libFuzzer options...]
# New inputs go to a scratch corpus in the build folder; the committed seeds in mp4/fuzz/corpus
# are read, never written. Crashes are written to the build folder as crash-*; copy a fixed one
# into mp4/fuzz/corpus so that the test suite replays it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
shift || true
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLAR_FUZZ=ON -DQUILLAR_BUILD_UI=OFF -DQUILLAR_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target mp4_fuzz

mkdir -p "$build/mp4-fuzz-corpus"
cd "$build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/mp4/fuzz/mp4_fuzz" -max_total_time="$seconds" -max_len=400000 -rss_limit_mb=2048 \
  "$@" "$build/mp4-fuzz-corpus" "$here/corpus"
