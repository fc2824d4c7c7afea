#!/usr/bin/env bash
# kastryn's start-up on a full database (32,500 entries by default), to the
# main menu and out with End and Enter, on a pseudo-terminal of 80 by 25,
# timed alternately with a trivial full-screen ncurses program (start,
# terminfo, an 80 by 25 screen painted, two keys read, end) as the floor.
# Not part of the tests: figures depend on the machine and its load.
#
#   bash scripts/bench_startup.sh [RUNS] [ENTRIES]    (default 200 runs, 32500)
#
# QSL_BUILD=name uses the build directory name/ (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
entries=${2:-32500}
build=${QSL_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kastryn kastryn_bench trivial_screen startup_bench \
  -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

station=$(mktemp -d)
trap 'rm -rf "$station"' EXIT
cp station/KASTRYN.TXT "$station"/
"$build/kastryn_bench" --database "$station/ORVANE.DAT" "$entries" >/dev/null
"$build/startup_bench" "$PWD/$build/kastryn" "$PWD/$build/trivial_screen" "$station" "$runs"
