#!/usr/bin/env bash
# The printed listing in a real terminal, with PRN a spooler's named pipe.
# A spooler that takes one job per open (`cat PRN > job` in a loop) gets the
# whole listing as one job, byte for byte what a plain file PRN gets. With a
# spooler that opens the pipe and then takes nothing, the printing screen
# shows, Ctrl-C still ends the program, and a printer that stays stalled is
# given up with a word on row 25.
#
#   kastryn_printer_test.sh KASTRYN STATION_DIR
set -euo pipefail
kastryn=$(realpath "$1") station=$2

work=$(mktemp -d)
socket=kastryn-printer-$$
spooler=
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
# Ends the spooler started last; a reader it left blocked in its open of
# the pipe is let go by one empty job.
stop_spooler() {
  [ -n "$spooler" ] || return 0
  kill "$spooler" 2>/dev/null || true
  wait "$spooler" 2>/dev/null || true
  spooler=
  if [ -p "$work/PRN" ]; then timeout 2 sh -c ": > '$work/PRN'" 2>/dev/null || true; fi
}
cleanup() {
  stop_spooler
  tmux_ kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$work"
}
trap cleanup EXIT
cp "$station"/KASTRYN.TXT "$work"/
cd "$work"
# 5,000 callsigns: a listing of about 90 KB, more than a pipe holds.
for i in $(seq -w 1 5000); do printf '%-13s' "K$i;1"; done > ORVANE.DAT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  tmux_ capture-pane -p -t k >&2 || true
  exit 1
}
screen() { tmux_ capture-pane -p -t k; }
# Waits until the screen shows the text (a grep -E pattern), 5 s at most
# or as many tenths of a second as the second argument says.
wait_for() {
  for _ in $(seq "${2:-50}"); do
    screen | grep -qE -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
}
keys() { tmux_ send-keys -t k "$@"; }
start_kastryn() {
  rm -f status
  tmux_ kill-session -t k 2>/dev/null || true
  tmux_ new-session -d -x 80 -y 25 -s k "'$kastryn'; echo \$? > status; sleep 300"
  wait_for 'Callsigns held: 5000 / 32500'
  wait_for 'Record received cards'
}
wait_for_status() {
  for _ in $(seq 50); do [ -s status ] && return 0; sleep 0.1; done
  fail "kastryn did not end"
}

# A plain file PRN: the listing as it should be.
start_kastryn
keys p Enter
wait_for 'Record received cards'
for _ in $(seq 50); do [ "$(tail -c 1 PRN 2>/dev/null | od -An -c | tr -d ' ')" = '\f' ] && break; sleep 0.1; done
mv PRN plain.prn
[ "$(tr -dc '\f' < plain.prn | wc -c)" -ge 21 ] || fail "the plain listing does not have its 21 pages"

# A spooler's pipe, read one job per open.
mkfifo PRN
(n=0; while :; do n=$((n + 1)); cat PRN > "job.$n"; done) &
spooler=$!
keys p Enter
wait_for 'Record received cards'
for _ in $(seq 50); do [ -e job.2 ] && break; sleep 0.1; done  # job 1 is over
[ -e job.2 ] || fail "the spooler's first job never ended"
cmp -s job.1 plain.prn || fail "the spooler's job holds $(stat -c %s job.1) bytes, not the $(stat -c %s plain.prn) of the listing"
stop_spooler
for job in job.*; do
  [ "$job" = job.1 ] || [ ! -s "$job" ] || fail "the listing was split: $job holds $(stat -c %s "$job") bytes"
done
rm -f job.*

# A spooler that takes nothing: the printing screen is there, and Ctrl-C
# ends the program although the printer is still waited for.
sleep 600 < PRN &
spooler=$!
keys p Enter
wait_for 'Impression en cours \.\.\.'
sleep 0.5
keys C-c
wait_for_status
[ "$(cat status)" = 0 ] || fail "Ctrl-C while printing ended with status $(cat status)"
stop_spooler
rm PRN && mkfifo PRN

# A key typed ahead with the menu choice does not keep the printing screen
# off the terminal while the printer takes nothing.
sleep 600 < PRN &
spooler=$!
start_kastryn
keys p Enter x
wait_for 'Impression en cours \.\.\.'
keys C-c
wait_for_status
stop_spooler
rm PRN && mkfifo PRN

# The same printer left alone: given up after 10 s and the operator told;
# the program goes on.
sleep 600 < PRN &
spooler=$!
start_kastryn
keys p Enter
wait_for 'Impression en cours \.\.\.'
wait_for '^PRINTOUT INCOMPLETE: the printer did not take the whole listing' 150
keys Space
wait_for 'Record received cards'
keys Escape
wait_for_status
[ "$(cat status)" = 0 ] || fail "leaving ended with status $(cat status)"
echo "kastryn printer session: ok"
