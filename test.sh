#!/usr/bin/env bash
# Installs what is missing, builds Quillar twice (normal with warnings as errors, and the core
# under AddressSanitizer + UndefinedBehaviorSanitizer) plus the fuzz targets with clang, and runs
# every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quillar_ensure_packages

jobs=$(nproc 2>/dev/null || echo 2)

# Includes must go down the layers (core without app/, ui/, Qt; FFmpeg only in media code).
scripts/check-layers.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLAR_WERROR=ON
# Every file includes only headers of the libraries its target links (the graph from CMake).
scripts/check-includes.py build
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLAR_WERROR=ON \
  -DQUILLAR_SANITIZE=ON -DQUILLAR_BUILD_UI=OFF -DQUILLAR_BENCH=OFF
cmake --build build-asan -j "$jobs"

# The fuzz targets, built with clang (every library instrumented) so that they cannot rot; each
# then runs once over its committed corpus. The corpora also replay in both test runs below.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLAR_WERROR=ON -DQUILLAR_FUZZ=ON -DQUILLAR_BUILD_UI=OFF -DQUILLAR_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target quillar_fuzz_targets

status=0
for target in mp4_fuzz:mp4/fuzz/corpus mp4_blocks_fuzz:mp4/fuzz/corpus-blocks \
    mp4_telemetry_fuzz:mp4/fuzz/corpus-telemetry mp4_roundtrip_fuzz:mp4/fuzz/corpus-roundtrip \
    names_fuzz:catalogue/fuzz/corpus; do
  "build-fuzz/mp4/fuzz/${target%%:*}" -runs=0 "${target#*:}" >/dev/null 2>&1 ||
    { echo "fuzz target ${target%%:*} fails on its corpus"; status=1; }
done
# Window and OpenGL tests need a display: give them a virtual one. The window tests run one at a
# time: on a shared display one test's window can take the focus or the pointer from another's
# open menu. The rest run side by side.
(cd build && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -LE ui --output-on-failure -j "$jobs") || status=1
(cd build && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -L ui --output-on-failure -j 1) || status=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest -L core --output-on-failure -j "$jobs") || status=1
exit $status
