#!/usr/bin/env bash
# Benchmark of the manager's terminal output: bytes sent for a full redraw,
# for one step of the menu highlight and for a long progress loop, and the
# CPU used while waiting for a key. console_demo runs on a pseudo-terminal
# of 80 by 25 that console_bench owns and reads.
# QSL_BUILD=name uses the build directory name/ (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QSL_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target console_demo console_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$build/console_bench" "$build/console_demo"
