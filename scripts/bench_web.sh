#!/usr/bin/env bash
# Benchmark of orvane-web behind lighttpd: lookups of 5 callsigns on a
# 32,500-entry database, side by side with the same lighttpd running a
# trivial FastCGI program that sends a fixed page of the same size
# (web/bench/fixed_page.cc, sending orvane-web's own answer for that
# lookup, headers and body) and serving that body as a static file.
#
#   bash scripts/bench_web.sh [SECONDS]     (default 10 s for each run)
#
# lighttpd runs with the FastCGI settings of the shipped snippet
# (web/lighttpd/50-qsl-bureau.conf.in: the same number of processes for
# both programs), on loopback in a private network namespace when run as
# root, else on a free port. wrk measures each at concurrency 8, three
# rounds taking turns, and the best round of each counts (goal:
# orvane-web at least 0.7 times the fixed page's rate), with the CPU time
# per request of the FastCGI processes and of lighttpd; then
# web/bench/paced_get.py sends 200 requests/s for SECONDS, open loop, and
# prints the latency percentiles (goal: p99 under 10 ms).
# QSL_BUILD=name uses the build directory name/ (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages lighttpd wrk libfcgi-dev python3
seconds=${1:-10}
build=${QSL_BUILD:-build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

if [ "$(id -u)" -eq 0 ] && [ -z "${QSL_BENCH_IN_NAMESPACE:-}" ] && unshare -n true 2>/dev/null; then
  exec env QSL_BENCH_IN_NAMESPACE=1 unshare -n -- bash "$0" "$@"
fi
if [ -n "${QSL_BENCH_IN_NAMESPACE:-}" ]; then
  ip link set lo up
  port=8080
else
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvane-web -j "$jobs" >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
flags="-O2 -g -DNDEBUG -std=c++20 -Wall -Wextra"  # RelWithDebInfo, as orvane-web is built
orvane_web=$PWD/$build/orvane-web
bench=$(mktemp -d /tmp/qsl-bench-web.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$bench"
}
trap cleanup EXIT
"$cxx" $flags -o "$bench/fixed_page" web/bench/fixed_page.cc -lfcgi

# The station: 32,500 entries in file order (three-character callsigns
# such as K1A first, then four-character ones), as scripts/bench_orvane.sh
# makes them; this month's report beside them.
station=$bench/station
mkdir -p "$station" "$bench/docroot"
cat >"$station/ORVANE.CNF" <<'CNF'
F6KQB
ORVANE.DAT
Database as of
QSL bureau report, month
Requests answered:
Callsigns looked up:
Cards reported:
0
0
1
73 de F6KQB, QSL bureau
CNF
sed -i "2s|.*|$station/ORVANE.DAT|" "$station/ORVANE.CNF"
awk 'BEGIN {
  L = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; n = 0
  for (a = 1; a <= 26 && n < 32500; a++) for (d = 0; d <= 9 && n < 32500; d += 2)
    for (b = 1; b <= 26 && n < 32500; b++) { calls[++n] = substr(L, a, 1) d substr(L, b, 1) }
  for (a = 1; a <= 26 && n < 32500; a++) for (c = 1; c <= 26 && n < 32500; c++)
    for (d = 0; d <= 9 && n < 32500; d++) for (b = 1; b <= 26 && n < 32500; b++)
      calls[++n] = substr(L, a, 1) substr(L, c, 1) d substr(L, b, 1)
  for (i = 1; i <= n; i++) print calls[i] ";" (i % 37)
}' | LC_ALL=C sort | while IFS= read -r entry; do printf '%-13s' "$entry"; done >"$station/ORVANE.DAT"
printf 'QSL bureau report, month %s\r\nRequests answered: 12\r\nCallsigns looked up: 40\r\nCards reported: 31\r\n' \
  "$(date +%m)" >"$station/QSL$(date +%m%y).RPT"
cat >"$bench/web.conf" <<CONF
language = en
waiting-list = on
database = $station/ORVANE.DAT
configuration = $station/ORVANE.CNF
reports = $station
CONF
entries=$(($(stat -c %s "$station/ORVANE.DAT") / 13))

# Five callsigns: three held (one with its count 0), two not.
query="call=F6XYZ+K1A+DL4ABC+G0ZZZ+ON4B"
# orvane-web's whole answer, as plain CGI: the fixed program sends these
# bytes, and the static file is its body.
REQUEST_METHOD=GET QUERY_STRING=$query SCRIPT_NAME=/qsl PATH_INFO= SERVER_NAME=127.0.0.1 \
  SERVER_PORT=$port SERVER_PROTOCOL=HTTP/1.1 GATEWAY_INTERFACE=CGI/1.1 \
  "$orvane_web" --settings "$bench/web.conf" </dev/null >"$bench/fixed.page"
python3 - "$bench/fixed.page" "$bench/docroot/page.html" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
head, sep, body = data.partition(b"\r\n\r\n")
status = re.search(rb"^Status: *(\d+)", head, re.M)
if not sep or (status and status.group(1) != b"200") or b"Content-Type:" not in head:
    sys.exit(f"orvane-web did not answer the lookup: {data[:300]!r}")
open(sys.argv[2], "wb").write(body)
PY
page_bytes=$(stat -c %s "$bench/docroot/page.html")

# lighttpd with the shipped snippet, once for each program.
snippet=web/lighttpd/50-qsl-bureau.conf.in
procs=$(sed -n 's/.*"max-procs" => \([0-9]*\).*/\1/p' "$snippet")
snippet_at() {  # the snippet with its mount point, program, socket and environment
  sed -e "s|\^/qsl(|^$1(|" -e "s|\"/qsl\" =>|\"$1\" =>|" -e "s|@QSL_WEB_PROGRAM@|$2|" \
      -e "s|/run/lighttpd/qsl-bureau.socket|$bench/$3.socket|" \
      -e "s|\"check-local\" => \"disable\",|&\n      \"bin-environment\" => ($4),|" "$snippet"
}
snippet_at /qsl "$orvane_web --settings $bench/web.conf" qsl "" >"$bench/qsl.conf"
snippet_at /fixed "$bench/fixed_page" fixed "\"QSL_FIXED_PAGE\" => \"$bench/fixed.page\"" >"$bench/fixed.conf"
cat >"$bench/lighttpd.conf" <<CONF
server.modules = ("mod_access", "mod_fastcgi", "mod_staticfile")
server.document-root = "$bench/docroot"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$bench/lighttpd-error.log"
mimetype.assign = (".html" => "text/html; charset=utf-8")
include "$bench/qsl.conf"
include "$bench/fixed.conf"
CONF
lighttpd -tt -f "$bench/lighttpd.conf"
lighttpd -D -f "$bench/lighttpd.conf" &
server_pid=$!
base=http://127.0.0.1:$port
for _ in $(seq 100); do
  python3 -c "import urllib.request as u; u.urlopen('$base/page.html', timeout=1)" 2>/dev/null && break
  sleep 0.1
done

lookup=$base/qsl?$query
for target in "$lookup" "$base/fixed" "$base/page.html"; do
  size=$(python3 -c "import urllib.request as u, sys; r = u.urlopen(sys.argv[1]); print(r.status, len(r.read()))" "$target")
  [ "$size" = "200 $page_bytes" ] || { echo "$target answered $size, not 200 $page_bytes" >&2; exit 1; }
done

echo "database: $entries entries; lookup: $query"
echo "page: $page_bytes bytes of body; lighttpd $(lighttpd -v | sed -n 's/^lighttpd\/\([^ ]*\).*/\1/p'), $procs FastCGI processes each; $(nproc) CPUs"
echo "compiler: $cxx $flags"
# CPU time in clock ticks of the FastCGI processes running PROGRAM, and of
# lighttpd itself.
ticks() {
  local pid total=0
  for pid in $(pgrep -P "$server_pid"); do
    [ "$(readlink "/proc/$pid/exe")" = "$1" ] && total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total $(awk '{ print $14 + $15 }' "/proc/$server_pid/stat")"
}
# One wrk run at concurrency 8: requests/s, and the CPU microseconds per
# request of the program's processes and of lighttpd.
measure() {
  local before after rate
  before=$(ticks "$2")
  rate=$(wrk -t 2 -c 8 -d "${seconds}s" "$1" | awk '/^Requests\/sec:/ { print $2 }')
  after=$(ticks "$2")
  awk -v r="$rate" -v s="$seconds" -v hz="$(getconf CLK_TCK)" -v b="$before" -v a="$after" 'BEGIN {
    split(b, x, " "); split(a, y, " "); n = r * s
    printf "%.0f %.1f %.1f\n", r, (y[1] - x[1]) * 1e6 / hz / n, (y[2] - x[2]) * 1e6 / hz / n }'
}
rounds=3
echo
echo "== wrk -t 2 -c 8 -d ${seconds}s, $rounds rounds taking turns, the best of each:"
for target in "$lookup" "$base/fixed" "$base/page.html"; do wrk -t 2 -c 8 -d 2s "$target" >/dev/null; done
best_web="0 0 0" best_fixed="0 0 0" best_static="0 0 0"
better() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (y[1] > x[1] ? b : a) }'; }
for _ in $(seq "$rounds"); do
  best_web=$(better "$best_web" "$(measure "$lookup" "$orvane_web")")
  best_fixed=$(better "$best_fixed" "$(measure "$base/fixed" "$bench/fixed_page")")
  best_static=$(better "$best_static" "$(measure "$base/page.html" none)")
done
read -r web_rate web_cpu web_server <<<"$best_web"
read -r fixed_rate fixed_cpu fixed_server <<<"$best_fixed"
read -r static_rate _ static_server <<<"$best_static"
printf '                                   requests/s   CPU us/request: program  lighttpd\n'
printf '  orvane-web, 5-callsign lookup:   %10.0f   %22.1f %9.1f\n' "$web_rate" "$web_cpu" "$web_server"
printf '  trivial FastCGI, the fixed page: %10.0f   %22.1f %9.1f\n' "$fixed_rate" "$fixed_cpu" "$fixed_server"
printf '  static file of that size:        %10.0f   %22s %9.1f\n' "$static_rate" "" "$static_server"
awk -v w="$web_rate" -v f="$fixed_rate" 'BEGIN {
  printf "  ratio orvane-web / fixed page:   %10.2f   (goal: at least 0.70)%s\n", w / f, w / f < 0.7 ? "  GOAL MISSED" : "" }'
echo
echo "== latency at 200 requests/s for ${seconds}s (web/bench/paced_get.py, open loop, 4 connections):"
printf '  orvane-web: '
python3 web/bench/paced_get.py "$lookup" 200 "$seconds"
printf '  fixed page: '
python3 web/bench/paced_get.py "$base/fixed" 200 "$seconds"
echo "  (goal: orvane-web's p99 under 10 ms)"
