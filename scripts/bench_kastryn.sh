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
cmake --build "$build" --target kastryn_bench kastryn -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

status=0
"$build/kastryn_bench" "$@" || status=$?

# The real program in a terminal: its peak memory once the database is
# loaded and the main menu shown.
if command -v tmux >/dev/null; then
  station=$(mktemp -d)
  socket=kastryn-bench-$$
  trap 'tmux -L "$socket" kill-server 2>/dev/null || true
        rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket" && rm -rf "$station"' EXIT
  cp station/KASTRYN.TXT "$station"/
  "$build/kastryn_bench" --database "$station/ORVANE.DAT" "$@"
  entries=$(( $(stat -c %s "$station/ORVANE.DAT") / 13 ))
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$station" "'$PWD/$build/kastryn'; sleep 60"
  for _ in $(seq 200); do
    tmux -L "$socket" capture-pane -p | grep -q "held: $entries /" && break
    sleep 0.05
  done
  shell=$(tmux -L "$socket" display -p '#{pane_pid}')
  pid=$(ps -o pid= --ppid "$shell" | tr -d ' ')
  peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  tmux -L "$socket" send-keys Escape
  verdict="ok  "
  [ "$peak_kb" -le $((16 * 1024)) ] || { verdict=BIG; status=1; }
  printf '%-34s %9.2f MB   %s (at most 16 MB)\n' "peak memory of kastryn itself" \
    "$(awk -v kb="$peak_kb" 'BEGIN { print kb / 1024 }')" "$verdict"
fi
exit "$status"
