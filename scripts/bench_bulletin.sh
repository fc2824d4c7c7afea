#!/usr/bin/env bash
# Speed of orvane-bulletin on a full database of 32,500 entries (default),
# side by side with GNU sort of the same entries as lines. The bulletin run
# reads the whole database, keeps the callsigns with cards and composes
# every part (--dry-run, to /dev/null); the goal is at most twice the time
# of `sort -o` of the same 32,500 lines. Not part of the tests: figures
# depend on the machine and its load. Uses hyperfine when installed, else
# the best of 20 runs of each.
#
#   bash scripts/bench_bulletin.sh [entries]
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-32500}
build=${QSL_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvane-bulletin -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
bulletin=$PWD/$build/orvane-bulletin

station=$(mktemp -d)
trap 'rm -rf "$station"' EXIT
# Distinct callsigns in the file's order, counts 0 to 40 (one in 41 has none
# waiting), and the same entries as lines for sort, shuffled.
python3 - "$station" "$entries" <<'PY'
import random, sys
station, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
calls = set()
while len(calls) < n:
    calls.add(rng.choice(["DL", "F", "G", "EA", "I", "OK", "PA", "W", "VE", "JA"])
              + str(rng.randint(0, 9)) + "".join(rng.choice(letters) for _ in range(rng.randint(2, 3))))
entries = sorted(f"{c};{rng.randint(0, 40)}".ljust(13)[:13].encode() for c in calls)
open(f"{station}/ORVANE.DAT", "wb").write(b"".join(entries))
rng.shuffle(entries)
open(f"{station}/lines.txt", "wb").write(b"".join(e + b"\n" for e in entries))
open(f"{station}/ORVANE.CNF", "w").write("F6ZZZ\r\nORVANE.DAT\r\n")
open(f"{station}/bulletin.conf", "w").write("")
PY
cd "$station"
export LC_ALL=C  # sort compares bytes, as the database is ordered
bulletin_cmd="'$bulletin' --dry-run --settings bulletin.conf"
sort_cmd="sort -o sorted.txt lines.txt"
parts=$(eval "$bulletin_cmd" | grep -c '^/EX' || true)

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 5 --runs 50 --export-json times.json \
    "$bulletin --dry-run --settings bulletin.conf" "sort -o sorted.txt lines.txt" >/dev/null 2>&1 ||
    hyperfine --warmup 5 --runs 50 --export-json times.json \
      "$bulletin_cmd >/dev/null" "$sort_cmd" >/dev/null
  read -r bulletin_s sort_s < <(python3 -c '
import json; r = json.load(open("times.json"))["results"]
print(r[0]["median"], r[1]["median"])')
else
  best() {
    local cmd=$1 best=
    for _ in $(seq 20); do
      local start end
      start=$(date +%s%N)
      eval "$cmd" >/dev/null
      end=$(date +%s%N)
      local t=$((end - start))
      [ -z "$best" ] || [ "$t" -lt "$best" ] && best=$t
    done
    python3 -c "print($best / 1e9)"
  }
  bulletin_s=$(best "$bulletin_cmd")
  sort_s=$(best "$sort_cmd")
fi

ratio=$(python3 -c "print(f'{$bulletin_s / $sort_s:.2f}')")
verdict="ok  "
python3 -c "import sys; sys.exit(0 if $bulletin_s <= 2 * $sort_s else 1)" || verdict=SLOW
printf 'orvane-bulletin, %d entries, %d parts: %8.2f ms\n' "$entries" "$parts" "$(python3 -c "print($bulletin_s * 1000)")"
printf 'sort of the same lines:              %8.2f ms\n' "$(python3 -c "print($sort_s * 1000)")"
printf 'ratio %s   %s (at most 2)\n' "$ratio" "$verdict"
[ "$verdict" = "ok  " ]
