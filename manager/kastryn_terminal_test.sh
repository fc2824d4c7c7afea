#!/usr/bin/env bash
# End to end in a real terminal: kastryn under tmux on a copy of the demo
# station records a new card and changes a count, lists, purges and leaves;
# the screens a person sees and the files left behind are checked, and
# orvane answers from the database as kastryn left it.
#
#   kastryn_terminal_test.sh KASTRYN ORVANE STATION_DIR
set -euo pipefail
kastryn=$(realpath "$1") orvane=$(realpath "$2") station=$3

work=$(mktemp -d)
socket=kastryn-test-$$
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$station"/. "$work"/
cd "$work"
cp ORVANE.DAT original.dat

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  tmux_ capture-pane -p -t k >&2 || true
  exit 1
}
screen() { tmux_ capture-pane -p -t k; }
# Waits until the screen shows the text (a grep -E pattern).
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
}
keys() { tmux_ send-keys -t k "$@"; }
# The reply orvane appends to MAIL.IN for a request asking about $2..., from $1.
ask() {
  local from=$1; shift
  rm -f MAIL.IN
  printf 'SP QSL < %s\nCards?\n= %s\n/EX\n' "$from" "$*" > ASK.IN
  "$orvane" ASK.IN
  cat MAIL.IN
}

tmux_ new-session -d -x 80 -y 25 -s k \
  "'$kastryn'; echo \$? > status; sleep 300"
wait_for 'Callsigns held: 32 / 32500  \(max\)'
wait_for 'Record received cards'

# A new callsign with 3 cards.
keys Enter
wait_for 'Callsign on the card'
keys zz9new Enter
wait_for 'New callsign, added with 0 cards\.'
keys 3 Enter
wait_for 'Callsigns held: 33 / 32500'
cmp -s ORVANE.DAT original.dat || fail "a new callsign reached the file before the exit"

# Two more cards for a callsign of the file: written in place at once.
keys Enter
wait_for 'Callsign on the card'
keys f5abc Enter
wait_for 'Cards waiting for this callsign: 7( |$)'
keys +2 Enter
wait_for 'Callsigns held: 33 / 32500'
[ "$(dd if=ORVANE.DAT bs=13 skip=10 count=1 status=none)" = "F5ABC;9      " ] || fail "F5ABC not changed in place"
[ "$(stat -c %s ORVANE.DAT)" = 416 ] || fail "the file length changed"
ask F6XYZ f5abc | grep -qE '^F5ABC +9 QSL' || fail "orvane does not see the changed count"

# The listing: three columns would start at entry 21; the new callsign is
# the 33rd entry, in the second column of row 13.
keys Down Enter
wait_for '^ 1 - 4X6TT;3 +21 - OH2BH;3'
wait_for '^ 13 - G3ZZZ;-1 +33 - ZZ9NEW;3'
wait_for 'Space: next page +A: end the listing'
keys a
wait_for 'Record received cards'

# The printed listing goes to the file PRN: the dated header, one page.
keys p Enter
wait_for 'Record received cards'
for _ in $(seq 100); do [ -s PRN ] && break; sleep 0.05; done
printf 'Banque de donn\x82es en data du %s' "$(date +%m-%d-%Y)" > header.expected
cmp -s -n "$(stat -c %s header.expected)" PRN header.expected || fail "PRN does not begin with the dated header"
[ "$(grep -c $'\r$' PRN)" = 35 ] || fail "PRN does not hold the header, an empty line and 33 entry lines"
[ "$(tr -dc '\f' < PRN | wc -c)" = 1 ] || fail "PRN does not end its one page with one form feed"

# Statistics.
keys Down Down Down Enter
wait_for '^Callsigns held: 33 ?$'
wait_for '^Cards waiting: 110 ?$'
wait_for '^Pages of the printed listing: 1 ?$'
keys Space
wait_for 'Record received cards'

# The purge, chosen by its first letter: the seven zero counts go, the
# file is rewritten in order with the new callsign.
keys d Enter
wait_for 'Callsigns held: 26 / 32500'
[ "$(stat -c %s ORVANE.DAT)" = 338 ] || fail "the purge left $(stat -c %s ORVANE.DAT) bytes, not 338"
grep -q 'DL2XYZ;0' ORVANE.DAT && fail "a zero count survived the purge"
ask ZZ9NEW | grep -qE '^ZZ9NEW +3 QSL' || fail "orvane does not see the new callsign after the purge"
LC_ALL=C fold -w 13 ORVANE.DAT | LC_ALL=C sort -c || fail "ORVANE.DAT is not in order after the purge"

# Another new callsign, then leave with Esc: the exit saves it.
keys Enter
wait_for 'Callsign on the card'
keys aa1aa Enter 1 Enter
wait_for 'Callsigns held: 27 / 32500'
keys Escape
for _ in $(seq 100); do [ -s status ] && break; sleep 0.05; done
[ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
[ "$(stat -c %s ORVANE.DAT)" = 351 ] || fail "the exit left $(stat -c %s ORVANE.DAT) bytes, not 351"
[ "$(dd if=ORVANE.DAT bs=13 skip=2 count=1 status=none)" = "AA1AA;1      " ] ||
  fail "the exit did not sort the new callsign in after 4X6TT and 9A3ZZ"
ask AA1AA | grep -qE '^AA1AA +1 QSL' || fail "orvane does not see the callsign saved at exit"
# The last screen stays, with the cursor where the exit put it.
wait_for '^Writing the database \.\.\.'
wait_for '^Progress: 100\.00%'
[ "$(tmux_ display -p -t k '#{cursor_y},#{cursor_x}')" = "23,79" ] || fail "cursor not at row 24, column 80"
echo "kastryn terminal session: ok"
