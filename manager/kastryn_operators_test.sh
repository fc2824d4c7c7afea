#!/usr/bin/env bash
# Two operators at two terminals (tmux sessions) on one station directory:
# the second kastryn says that it is read-only and who holds the database
# since when, changes nothing, and loses nothing the first one recorded,
# whichever leaves first; a kastryn killed leaves nothing that blocks the
# next one.
#
#   kastryn_operators_test.sh KASTRYN STATION_DIR
set -euo pipefail
kastryn=$(realpath "$1") station=$(realpath "$2")

work=$(mktemp -d)
socket=kastryn-operators-$$
. "$(dirname "${BASH_SOURCE[0]}")/tmux_screen.sh"
cp "$station/KASTRYN.TXT" "$work"/
entry() { printf '%-13s' "$1"; }
{ entry 'F6ABC;5'; entry 'W1AW;2'; } > "$work/ORVANE.DAT"

target=a
# start NAME: a kastryn in the station directory; its pid in NAME.pid, its
# exit status in NAME.status.
start() {
  target=$1
  tmux_ new-session -d -x 80 -y 25 -s "$1" -c "$work" \
    "sh -c 'echo \$\$ > $1.pid; exec \"\$0\"' '$kastryn'; echo \$? > $1.status; sleep 300"
  wait_for 'Record received cards'
}
status_of() {
  for _ in $(seq 100); do [ -s "$work/$1.status" ] && break; sleep 0.05; done
  cat "$work/$1.status"
}
card() {  # card CALLSIGN TEXT-SHOWN-THEN COUNT
  keys Enter
  wait_for 'Callsign on the card'
  keys -l "$1"
  keys Enter
  wait_for "$2"
  keys -l "$3"
  keys Enter
  wait_for 'Record received cards'
}
database() { cat "$work/ORVANE.DAT"; }

for leaving_first in a b; do
  { entry 'F6ABC;5'; entry 'W1AW;2'; } > "$work/ORVANE.DAT"
  start a
  screen | grep -q 'READ ONLY' && fail "the first kastryn is read-only"
  start b
  since=$(date +%m-%d-%Y)
  wait_for "^READ ONLY: ORVANE.DAT is open in kastryn by $(id -un) since $since [0-9]{2}:[0-9]{2} *\$"

  # A records a new callsign and changes a count in place.
  target=a
  card f1newa 'New callsign, added with 0 cards' 3
  card w1aw 'Cards waiting for this callsign: 2( |$)' +4
  [ "$(database)" = "$(entry 'F6ABC;5')$(entry 'W1AW;6')" ] || fail "A's count not written in place: $(database)"

  # B cannot add or change anything, nor purge; it shows what A wrote.
  target=b
  keys Enter
  wait_for 'Callsign on the card'
  keys -l f2newb
  keys Enter
  wait_for '^Not in ORVANE\.DAT\.'
  wait_for '^Nothing can be changed in this kastryn\.'
  keys Space
  wait_for 'Record received cards'
  keys Enter
  wait_for 'Callsign on the card'
  keys -l w1aw
  keys Enter
  wait_for 'Cards waiting for this callsign: 6( |$)'
  screen | grep -q 'New count' && fail "B asks for a new count"
  keys Space
  wait_for 'Record received cards'
  keys d Enter
  wait_for '^READ ONLY: nothing purged'
  keys Space
  wait_for 'Record received cards'

  second=$([ $leaving_first = a ] && echo b || echo a)
  target=$leaving_first
  keys Escape
  [ "$(status_of $leaving_first)" = 0 ] || fail "$leaving_first: exit status $(status_of $leaving_first)"
  target=$second
  keys Escape
  [ "$(status_of $second)" = 0 ] || fail "$second: exit status $(status_of $second)"
  [ "$(database)" = "$(entry 'F1NEWA;3')$(entry 'F6ABC;5')$(entry 'W1AW;6')" ] ||
    fail "$leaving_first left first: ORVANE.DAT holds $(database)"
  tmux_ kill-session -t a
  tmux_ kill-session -t b
  rm -f "$work"/a.* "$work"/b.*
done

# Killed, a kastryn holds nothing: the next one may change the database.
start c
kill -KILL "$(cat "$work/c.pid")"
[ "$(status_of c)" = 137 ] || fail "kastryn was not killed"
start d
screen | grep -q 'READ ONLY' && fail "a killed kastryn still blocks the next"
card g4new 'New callsign, added with 0 cards' 1
keys Escape
[ "$(status_of d)" = 0 ] || fail "d: exit status $(status_of d)"
[ "$(database)" = "$(entry 'F1NEWA;3')$(entry 'F6ABC;5')$(entry 'G4NEW;1')$(entry 'W1AW;6')" ] ||
  fail "after the killed kastryn ORVANE.DAT holds $(database)"
echo "two kastryn operators: ok"
