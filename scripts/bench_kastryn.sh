#!/usr/bin/env bash
# Speed and memory of kastryn on a full database of 32,500 entries, side by
# side with GNU sort of the same entries as lines. Not part of the tests:
# figures depend on the machine and its load.
#
#   bash scripts/bench_kastryn.sh [entries]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QSL_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kastryn_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$build/kastryn_bench" "$@"
