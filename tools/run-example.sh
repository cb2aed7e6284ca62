#!/usr/bin/env bash
# Builds powview and runs the example macro session examples/session.mac on the example data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${POWVIEW_BUILD:-$root/build}
"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target powview -j "$(nproc 2>/dev/null || echo 4)"
work=$(mktemp -d "${TMPDIR:-/tmp}/powview-example.XXXXXX")
cp -r "$root"/examples/. "$work"/
cd "$work"
printf '@R\nsession.mac\n' | "$build/main/powview"
echo "Files written by the example session are in $work"
