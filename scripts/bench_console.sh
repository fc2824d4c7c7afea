#!/usr/bin/env bash
# Benchmark of the manager's terminal output: bytes sent for a full redraw,
# for one step of the menu highlight and for a long progress loop, and the
# CPU used while waiting for a key. Builds into build-bench/ and runs
# console_demo on a pseudo-terminal of 80 by 25.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QSL_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target console_demo console_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$build/console_bench" "$build/console_demo"
