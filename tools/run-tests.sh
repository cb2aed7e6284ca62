#!/usr/bin/env bash
# Builds POWVIEW and runs every test: once normally, once under AddressSanitizer + UBSan;
# fails when any test of either run fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)
build=${POWVIEW_BUILD:-$root/build}   # build directories: $build and $build-sanitize
"$root/tools/setup.sh"

cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" -j "$jobs"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1

cmake -S "$root" -B "$build-sanitize" -G Ninja -DPOWVIEW_SANITIZE=ON
cmake --build "$build-sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build-sanitize" --output-on-failure -j "$jobs" || status=1
exit "$status"
