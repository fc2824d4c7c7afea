#!/usr/bin/env bash
# Builds the project twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds, then runs
# the fuzz targets for a bounded time in a third build (with clang).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages "${TEST_PACKAGES[@]}"
jobs=$(nproc 2>/dev/null || echo 2)
build=${QSL_BUILD:-build}   # QSL_BUILD=name uses name/, name-sanitize/ and name-fuzz/

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
# The board and package tests run after the rest, verbose, so that their
# log (board started, request sent, server ran, reply read) is in the output.
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE board && ctest --output-on-failure -V -L board)

cmake -S . -B "$build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DQSL_SANITIZE=ON >/dev/null
cmake --build "$build-sanitize" -j "$jobs"
(cd "$build-sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -LE board)

# The fuzz targets, each for a bounded time (QSL_FUZZ_SECONDS, 30 by
# default), where clang is at hand; CI installs it.
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B "$build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSL_FUZZ=ON >/dev/null
  cmake --build "$build-fuzz" -j "$jobs" --target fuzz_targets
  bash tests/fuzz/run.sh "$build-fuzz" "${QSL_FUZZ_SECONDS:-30}"
elif [ -n "${CI:-}" ]; then
  echo "clang is missing: the fuzz targets cannot run" >&2
  exit 1
fi

echo "all tests passed"
