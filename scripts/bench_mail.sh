#!/usr/bin/env bash
# Benchmark of one whole orvane-mail run beside one whole orvane run for
# the same request: 20 callsigns (the sender and 19 listed) answered from a
# 32,500-entry database, the one by e-mail (sendmail replaced by a trivial
# program that reads the answer and ends), the other into MAIL.IN; each
# started the same number of times, alternately.
#
#   bash scripts/bench_mail.sh [RUNS]      (default 300 runs of each)
#
# Prints the median wall time and CPU time of each and the ratio of the
# medians, with the trivial sendmail's share and without it, timed alone
# (the goal: orvane-mail's own wall time at most 2 times orvane's).
# QSL_BUILD=name uses the build directory name/ (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
build=${QSL_BUILD:-build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvane orvane-mail -j "$jobs" >/dev/null
bench=$PWD/$build/bench-mail
rm -rf "$bench"
mkdir -p "$bench/station"
cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
printf '#include <unistd.h>\nint main(void) { char b[4096]; while (read(0, b, sizeof b) > 0) {} return 0; }\n' \
  >"$bench/sendmail.c"
"${cc:-cc}" -O2 -o "$bench/sendmail" "$bench/sendmail.c" 2>/dev/null ||
  "$cxx" -x c -O2 -o "$bench/sendmail" "$bench/sendmail.c"

python3 - "$bench" "$runs" "$PWD/$build/orvane" "$PWD/$build/orvane-mail" <<'PY'
import itertools, os, resource, statistics, string, sys, time

bench, runs, orvane, orvane_mail = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
station = os.path.join(bench, "station")
os.chdir(station)
shutil_config = "\n".join([
    "F6KQB", "ORVANE.DAT", "Database as of", "QSL bureau report, month", "Requests answered:",
    "Callsigns looked up:", "Cards reported:", "2", "Good day from the QSL bureau of F6KQB.",
    "Cards waiting here for the callsigns you asked about:", "2",
    "Please send a stamped self-addressed envelope to F6KQB", "to collect your cards.", "1",
    "73 de F6KQB, QSL bureau", ""])
open("ORVANE.CNF", "w").write(shutil_config)
# 32,500 callsigns such as A0A and AA0A, one count each, in file order.
letters = string.ascii_uppercase
calls = [a + d + b for a in letters for d in "02468" for b in letters]
calls += [a + c + d + b for a, c, d, b in itertools.product(letters, letters, string.digits, letters)]
calls = calls[:32500]
entries = sorted(f"{call};{i % 37}" for i, call in enumerate(calls, 1))
open("ORVANE.DAT", "w").write("".join(f"{e:<13}" for e in entries))
listed = "= a0a b1b c2c d3d e4e f6f g8g h0h k1k l2l m4m n6n o7o p8p q0q r2r s3s t4t w6w"
open("REQUEST.IN", "w").write(f"SP QSL < F6XYZ\nQSL?\n\r\n{listed}\r\n\n/EX\n")
open("MAIL.MSG", "w").write("From: Jean <f6xyz@example.org>\nTo: qsl@bureau.test\nSubject: QSL?\n"
                            f"Message-ID: <bench@example.org>\n\n{listed}\n")
open("mail.conf", "w").write(f"address = qsl@bureau.test\nsendmail = {bench}/sendmail\ndaily-replies = 1000\n")

def run(argv, stdin=None):
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0)] if stdin else []
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, {}, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed: status {status}")
    return wall * 1e6, (usage.ru_utime + usage.ru_stime) * 1e6

packet, mail, sendmail = [], [], []
for _ in range(runs):
    for name in ("MAIL.IN", "MAILDAY.DAT"):
        if os.path.exists(name):
            os.unlink(name)
    packet.append(run([orvane, "REQUEST.IN"]))
    mail.append(run([orvane_mail, "--sender", "f6xyz@example.org", "--settings", "mail.conf"], "MAIL.MSG"))
    # The mail system's share of orvane-mail's run: the trivial sendmail
    # started alone, reading an answer's worth of text.
    sendmail.append(run([os.path.join(bench, "sendmail")], "MAIL.MSG"))

def medians(samples):
    return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)

(pw, pc), (mw, mc), (sw, sc) = medians(packet), medians(mail), medians(sendmail)
ow, oc = mw - sw, mc - sc
print(f"database: {len(entries)} entries; request: 20 callsigns (the sender and 19 listed)")
print(f"runs of each:               {runs}")
print(f"orvane median:              {pw:8.0f} us wall, {pc:6.0f} us CPU")
print(f"orvane-mail median:         {mw:8.0f} us wall, {mc:6.0f} us CPU (with the trivial sendmail)")
print(f"the trivial sendmail alone: {sw:8.0f} us wall, {sc:6.0f} us CPU")
print(f"orvane-mail's own time:     {ow:8.0f} us wall, {oc:6.0f} us CPU (without the sendmail's)")
print(f"ratio orvane-mail / orvane: {mw / pw:8.2f} wall, {mc / pc:6.2f} CPU, with the sendmail")
print(f"                            {ow / pw:8.2f} wall, {oc / pc:6.2f} CPU, its own time "
      f"({'ok' if ow / pw <= 2 else 'SLOW'}: at most 2.00)")
PY
