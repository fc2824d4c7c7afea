#!/usr/bin/env bash
# Benchmark of one whole orvane run: a 20-callsign request answered from a
# 32,500-entry database, timed side by side with a trivial C++ program
# built by the same compiler (a main that builds a std::string from
# argv[0]), each started the same number of times, alternately.
#
#   bash scripts/bench_orvane.sh [RUNS]      (default 400 runs of each)
#
# Prints the median wall times and their ratio (the goal: orvane at most
# 1.5 times the trivial program), orvane's peak memory (goal: at most
# 8 MB), and, when strace is installed, the system calls of each lookup
# (goal: one open, one size query, at most 16 reads of 13 bytes, one close).
# QSL_BUILD=name uses the build directory name/ (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-400}
build=${QSL_BUILD:-build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvane -j "$jobs" >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
flags="-O2 -g -DNDEBUG -std=c++20"  # RelWithDebInfo, as orvane is built
orvane=$PWD/$build/orvane
bench=$PWD/$build/bench-orvane
rm -rf "$bench"
mkdir -p "$bench"

cat >"$bench/trivial.cc" <<'CC'
#include <string>
int main(int, char** argv) {
  std::string name(argv[0]);
  return name.empty() ? 1 : 0;
}
CC

# Starts each program RUNS times, alternately, and reports the median wall
# time of each and the peak resident memory. Before each orvane run the
# reply file is removed, as the board does after each import.
cat >"$bench/timer.cc" <<'CC'
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

static double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Wall time of one run in microseconds; the peak memory in kilobytes.
static double RunOnce(char** argv, long* peak_kb) {
  double start = Now();
  pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  double micros = (Now() - start) * 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  *peak_kb = std::max(*peak_kb, usage.ru_maxrss);
  return micros;
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  int runs = std::atoi(argv[1]);
  char* trivial[] = {argv[2], nullptr};
  char* orvane[] = {argv[3], argv[4], nullptr};
  std::vector<double> t, o;
  long trivial_kb = 0, orvane_kb = 0;
  for (int i = 0; i < runs; ++i) {
    t.push_back(RunOnce(trivial, &trivial_kb));
    unlink("MAIL.IN");
    o.push_back(RunOnce(orvane, &orvane_kb));
  }
  double mt = Median(t), mo = Median(o);
  std::printf("runs of each:            %d\n", runs);
  std::printf("trivial program median:  %8.0f us   (peak memory %ld KB)\n", mt, trivial_kb);
  std::printf("orvane median:           %8.0f us   (peak memory %ld KB)\n", mo, orvane_kb);
  std::printf("ratio orvane / trivial:  %8.2f      (goal: at most 1.50)\n", mo / mt);
  std::printf("orvane peak memory:      %8.1f MB   (goal: at most 8 MB)\n", orvane_kb / 1024.0);
  return 0;
}
CC
"$cxx" $flags -o "$bench/trivial" "$bench/trivial.cc"
"$cxx" -O2 -std=c++20 -o "$bench/timer" "$bench/timer.cc"

# The station: 32,500 entries in file order (three-character callsigns
# such as K1A first, then four-character ones), one count each; a request
# from F6XYZ listing 19 three-character callsigns, 80 characters at most,
# some in the database and some not (the odd digits are left out).
station=$bench/station
mkdir -p "$station"
cat >"$station/ORVANE.CNF" <<'CNF'
F6KQB
ORVANE.DAT
Database as of
QSL bureau report, month
Requests answered:
Callsigns looked up:
Cards reported:
2
Good day from the QSL bureau of F6KQB.
Cards waiting here for the callsigns you asked about:
2
Please send a stamped self-addressed envelope to F6KQB
to collect your cards.
1
73 de F6KQB, QSL bureau
CNF
awk 'BEGIN {
  L = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; n = 0
  for (a = 1; a <= 26 && n < 32500; a++) for (d = 0; d <= 9 && n < 32500; d += 2)
    for (b = 1; b <= 26 && n < 32500; b++) { calls[++n] = substr(L, a, 1) d substr(L, b, 1) }
  for (a = 1; a <= 26 && n < 32500; a++) for (c = 1; c <= 26 && n < 32500; c++)
    for (d = 0; d <= 9 && n < 32500; d++) for (b = 1; b <= 26 && n < 32500; b++)
      calls[++n] = substr(L, a, 1) substr(L, c, 1) d substr(L, b, 1)
  for (i = 1; i <= n; i++) print calls[i] ";" (i % 37)
}' | LC_ALL=C sort | while IFS= read -r entry; do printf '%-13s' "$entry"; done >"$station/ORVANE.DAT"
entries=$(($(stat -c %s "$station/ORVANE.DAT") / 13))
printf 'SP QSL < F6XYZ\nQSL?\nR:261223/0731Z @:F6KQB.FRPA.FRA.EU #:4711\r\n\r\n%s\r\n\n/EX\n' \
  "= a0a b1b c2c d3d e4e f6f g8g h0h k1k l2l m4m n6n o7o p8p q0q r2r s3s t4t w6w" >"$station/REQUEST.IN"
echo "database: $entries entries; request: 20 callsigns (the sender and 19 listed)"
echo "compiler: $cxx $flags"

# For comparison only: fdatasync made a no-op, to show what flushing the
# reply and the report to disk costs.
cat >"$bench/nosync.c" <<'CC'
int fdatasync(int fd) { (void)fd; return 0; }
int fsync(int fd) { (void)fd; return 0; }
CC
cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
"${cc:-cc}" -O2 -shared -fPIC -o "$bench/nosync.so" "$bench/nosync.c" 2>/dev/null || "$cxx" -x c -O2 -shared -fPIC -o "$bench/nosync.so" "$bench/nosync.c"

# The durable floor: a trivial program that makes the syncs a run must
# make, and nothing else: each fdatasync after a 64-byte write to a file of
# its own, then each directory fsync. orvane's counts are taken from
# strace where it is installed.
cat >"$bench/durable_floor.cc" <<'CC'
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main() {
  const int datasyncs = std::atoi(std::getenv("FLOOR_DATASYNCS")), dirsyncs = std::atoi(std::getenv("FLOOR_DIRSYNCS"));
  const char bytes[64] = "SP F6XYZ < F6KQB";
  for (int i = 0; i < datasyncs; ++i) {
    const std::string name = "FLOOR" + std::to_string(i) + ".TMP";
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes, sizeof bytes) != sizeof bytes || fdatasync(fd) != 0) return 1;
    close(fd);
  }
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < dirsyncs; ++i) {
    if (fsync(dir) != 0) return 1;
  }
  close(dir);
  return 0;
}
CC
"$cxx" $flags -o "$bench/durable_floor" "$bench/durable_floor.cc"

cd "$station"
fs=$(df -T . | awk 'NR == 2 { print $2 }')
datasyncs=3 dirsyncs=3  # a run that makes MAIL.IN, as after each import
if command -v strace >/dev/null; then
  rm -f MAIL.IN
  strace -f -qq -e trace=fdatasync,fsync -o "$bench/syncs.log" "$orvane" REQUEST.IN
  datasyncs=$(grep -c 'fdatasync(' "$bench/syncs.log" || true)
  dirsyncs=$(grep -c ' fsync(' "$bench/syncs.log" || true)
  rm -f MAIL.IN
fi
echo
echo "== the station on disk ($fs), as a board runs it:"
"$bench/timer" "$runs" "$bench/trivial" "$orvane" REQUEST.IN
lookups=$(grep -c ' QSL.$' MAIL.IN)
echo "callsign lines in the reply: $lookups"
echo
echo "== the durable floor ($datasyncs fdatasync and $dirsyncs directory fsync, as orvane makes them), on the same disk:"
FLOOR_DATASYNCS=$datasyncs FLOOR_DIRSYNCS=$dirsyncs "$bench/timer" "$runs" "$bench/durable_floor" "$orvane" REQUEST.IN |
  sed -n '2,4p' | sed -e 's/trivial program median: /durable floor median:   /' -e 's|orvane / trivial: |orvane / floor:   |' \
    -e 's/at most 1.50/at most 1.30/' -e 's/   (peak memory [0-9]* KB)//'
echo
echo "== for comparison: the same disk with fdatasync turned off in both programs (LD_PRELOAD):"
LD_PRELOAD=$bench/nosync.so "$bench/timer" "$runs" "$bench/trivial" "$orvane" REQUEST.IN | sed -n '2,4p'
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/orvane-bench.XXXXXX)
  cp -p ORVANE.CNF ORVANE.DAT REQUEST.IN "$shm"
  echo
  echo "== for comparison: the station in memory (tmpfs /dev/shm, where flushing costs nothing):"
  (cd "$shm" && "$bench/timer" "$runs" "$bench/trivial" "$orvane" REQUEST.IN | sed -n '2,4p')
  rm -rf "$shm"
fi

if ! command -v strace >/dev/null; then
  echo "strace is not installed: no system-call counts"
  exit 0
fi
rm -f MAIL.IN
strace -f -o "$bench/strace.log" "$orvane" REQUEST.IN
echo
echo "system calls on ORVANE.DAT, one line per lookup (from strace -f):"
awk '
  /ORVANE\.DAT/ && /openat\(/ { if (match($0, /= [0-9]+$/)) { fd = substr($0, RSTART + 2) + 0; n++; open[n] = 1; size[n] = 0; reads[n] = 0; big[n] = 0; closed[n] = 0; cur = n } next }
  cur && $0 ~ "(fstat|fstatat|statx)\\(" fd "," { size[cur]++; next }
  cur && $0 ~ "pread64\\(" fd "," { reads[cur]++; if ($0 !~ /, 13, [0-9]+\) = 13$/) big[cur]++; next }
  cur && $0 ~ "close\\(" fd "\\)" { closed[cur]++; cur = 0; next }
  END {
    worst = 0; bad = 0
    for (i = 1; i <= n; i++) {
      printf "  lookup %2d: %d open, %d size query, %2d reads of 13 bytes, %d close\n", i, open[i], size[i], reads[i], closed[i]
      if (reads[i] > worst) worst = reads[i]
      if (size[i] != 1 || closed[i] != 1 || reads[i] > 16 || big[i]) bad = 1
    }
    printf "lookups: %d; most reads in one lookup: %d (goal: at most 16)%s\n", n, worst, bad ? "  GOAL MISSED" : ""
  }' "$bench/strace.log"
echo
echo "strace -c summary of one whole run:"
rm -f MAIL.IN
strace -c -o "$bench/strace-c.log" "$orvane" REQUEST.IN
cat "$bench/strace-c.log"
