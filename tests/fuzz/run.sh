#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, all at once, each
# from its seed corpus in the repository; fails when one finds a crash, a
# hang or a broken invariant (the input is kept under BUILD/fuzz-artifacts).
# usage: tests/fuzz/run.sh BUILD_DIR [SECONDS_EACH]
set -uo pipefail
build=${1:?usage: run.sh BUILD_DIR [SECONDS_EACH]}
seconds=${2:-30}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
work="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$work" "$artifacts"
# Each target keeps its station files in a directory of its own under
# TMPDIR; in memory, a flush to disk costs nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

pids=()
names=()
for target in "$build"/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
    "$work/$name" "$seeds/$name" >"$build/fuzz-$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
if [ ${#pids[@]} -eq 0 ]; then
  echo "no fuzz target in $build" >&2
  exit 1
fi

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log="$build/fuzz-$name.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf 'fuzz %-14s %9s runs in %ss, %s exec/s\n' "$name" "${runs:-?}" "$seconds" "${rate:-?}"
  else
    failed=1
    echo "fuzz $name FAILED; its log:" >&2
    grep -v '^#' "$log" | tail -60 >&2
  fi
done
exit $failed
