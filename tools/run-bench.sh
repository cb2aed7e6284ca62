#!/usr/bin/env bash
# Builds POWVIEW in Release and runs every benchmark executable of bench/ in a scratch directory.
# Each benchmark prints its figures as lines "bench NAME: ratio X".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${POWVIEW_BUILD:-$root/build}-bench
"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 4)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
found=0
for exe in "$build"/bench/*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  (cd "$work" && "$exe")
done
[ "$found" = 1 ] || { echo "run-bench: no benchmark executables in $build/bench" >&2; exit 1; }
