#!/usr/bin/env bash
# Builds the programs and runs them on a fresh copy of the demo station in
# station-run/ (ignored by git), so that the files in station/ stay as
# they are.
#
#   bash scripts/demo.sh          kastryn, the database manager, in this
#                                 terminal (Esc leaves it)
#   bash scripts/demo.sh orvane   orvane answers station/REQUEST.IN; the
#                                 reply appended to MAIL.IN and the month's
#                                 report are shown with CR LF made visible
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages "${BUILD_PACKAGES[@]}"
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

# Builds the named programs into build/.
build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs" --target "$@" >/dev/null
}

fresh_station() {
  rm -rf station-run
  cp -rp station station-run
}

demo_kastryn() {
  build kastryn
  fresh_station
  cd station-run
  "$root/build/kastryn"
}

demo_orvane() {
  build orvane
  fresh_station
  cd station-run
  # By its name in the station directory: orvane upper-cases its command
  # line and takes any "-T" in it as a version query, so a path through a
  # directory such as my-tools would only show the version.
  status=0
  "$root/build/orvane" REQUEST.IN || status=$?
  echo "orvane ended with status $status and appended to MAIL.IN (^M is CR, \$ is LF):"
  echo
  cat -v MAIL.IN | sed 's/$/$/'
  echo
  for report in QSL*.RPT; do
    echo "The month's report, $report:"
    echo
    cat -v "$report" | sed 's/$/$/'
  done
}

case ${1-kastryn} in
kastryn) demo_kastryn ;;
orvane) demo_orvane ;;
*)
  echo "usage: bash scripts/demo.sh [kastryn|orvane]" >&2
  exit 2
  ;;
esac
