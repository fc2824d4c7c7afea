#!/usr/bin/env bash
# End to end in a real terminal: kastryn under tmux on a copy of the demo
# station records a new card and changes a count, lists, purges and leaves;
# the screens a person sees and the files left behind are checked, and
# orvane answers from the database as kastryn left it.
#
#   kastryn_terminal_test.sh KASTRYN ORVANE STATION_DIR
set -euo pipefail
kastryn=$(realpath "$1") orvane=$(realpath "$2") station=$(realpath "$3")

work=$(mktemp -d)
socket=kastryn-test-$$
. "$(dirname "${BASH_SOURCE[0]}")/tmux_screen.sh"
cp -r "$station"/. "$work"/
cd "$work"
cp ORVANE.DAT original.dat

target=k  # the session the screen helpers work on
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
[ "$(stat -c %s ORVANE.DAT)" = 429 ] || fail "the new callsign did not reach the file at once"
ask F6XYZ zz9new | grep -qE '^ZZ9NEW +3 QSL' || fail "orvane does not see the new callsign at once"

# Two more cards for a callsign of the file: written at once.
keys Enter
wait_for 'Callsign on the card'
keys f5abc Enter
wait_for 'Cards waiting for this callsign: 7( |$)'
keys +2 Enter
wait_for 'Callsigns held: 33 / 32500'
[ "$(dd if=ORVANE.DAT bs=13 skip=10 count=1 status=none)" = "F5ABC;9      " ] || fail "F5ABC not changed"
[ "$(stat -c %s ORVANE.DAT)" = 429 ] || fail "the file length changed"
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

# Another new callsign, then leave with Esc: the exit rewrites the file.
keys Enter
wait_for 'Callsign on the card'
keys aa1aa Enter 1 Enter
wait_for 'Callsigns held: 27 / 32500'
keys Escape
for _ in $(seq 100); do [ -s status ] && break; sleep 0.05; done
[ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
[ "$(stat -c %s ORVANE.DAT)" = 351 ] || fail "the exit left $(stat -c %s ORVANE.DAT) bytes, not 351"
[ "$(dd if=ORVANE.DAT bs=13 skip=2 count=1 status=none)" = "AA1AA;1      " ] ||
  fail "the new callsign is not sorted in after 4X6TT and 9A3ZZ"
ask AA1AA | grep -qE '^AA1AA +1 QSL' || fail "orvane does not see the callsign saved at exit"
# The last screen stays, and the shell's prompt would start a fresh line
# below it: on row 25, under the save's messages on rows 23 and 24.
wait_for '^Writing the database \.\.\.'
wait_for '^Progress: 100\.00%'
wait_for 'Record received cards'
[ "$(screen | sed -n 1p)" = "$(printf '%23s%s' '' 'QSL Bureau - Card Database Manager')" ] || fail "the title is gone"
[ "$(tmux_ display -p -t k '#{cursor_y},#{cursor_x}')" = "24,0" ] || fail "the prompt would not start row 25"

# --- Sessions of their own on a small database, each in a fresh copy of
# the station: kastryn's process id in pid, its exit status in status, the
# terminal's modes before and after it in before and after.
entry() { printf '%-13s' "$1"; }
fresh() {  # fresh DIR
  rm -rf "$1"
  mkdir -p "$1"
  cp "$station/KASTRYN.TXT" "$1"/
  { entry 'A;1'; entry 'W1AW;2'; } > "$1/ORVANE.DAT"
}
start() {  # start NAME DIR [COMMAND RUN BEFORE KASTRYN]
  target=$1
  fresh "$2"
  tmux_ new-session -d -x 80 -y 25 -s "$1" -c "$2" \
    "stty -g > before; ${3:-true}; sh -c 'echo \$\$ > pid; exec \"\$0\"' '$kastryn'; echo \$? > status; stty -g > after; sleep 300"
  tmux_ new-window -d -t "$1:1" "sleep 300"  # looked at in turn to clear the bell flag
}
ended() {  # ended DIR: waits until the kastryn started there has ended
  for _ in $(seq 100); do [ -s "$1/pid" ] && break; sleep 0.05; done
  for _ in $(seq 100); do kill -0 "$(cat "$1/pid")" 2>/dev/null || return 0; sleep 0.05; done
  fail "kastryn did not end"
}
status_of() {  # status_of DIR: the exit status, once the shell has written it
  for _ in $(seq 100); do [ -s "$1/status" ] && break; sleep 0.05; done
  cat "$1/status"
}
# A card: callsign, the text the screen then shows, the count.
card() {
  keys Enter
  wait_for 'Callsign on the card'
  keys -l "$1"
  keys Enter
  wait_for "$2"
  keys -l "$3"
  keys Enter
  wait_for 'Record received cards'
}
quiet() {
  tmux_ select-window -t "$target:1"
  tmux_ select-window -t "$target:0"
}
rang() {
  for _ in $(seq 40); do
    [ "$(tmux_ display -p -t "$target:0" '#{window_bell_flag}')" = 1 ] && return 0
    sleep 0.05
  done
  return 1
}
saved_both="$(entry 'A;9')$(entry 'NEWCALL;5')$(entry 'W1AW;2')"

# A closed window (the terminal hangs up) does what leaving does: the new
# callsigns are saved, also the one whose count was being asked for.
start hup "$work/hup"
wait_for 'Callsigns held: 2 / 32500'
card newcall 'New callsign, added with 0 cards' 5
card a 'Cards waiting for this callsign: 1( |$)' 9
keys Enter
wait_for 'Callsign on the card'
keys -l zz1zz
keys Enter
wait_for 'New count'
tmux_ kill-window -t hup:0
ended "$work/hup"
[ "$(cat "$work/hup/ORVANE.DAT")" = "$(entry 'A;9')$(entry 'NEWCALL;5')$(entry 'W1AW;2')$(entry 'ZZ1ZZ;0')" ] ||
  fail "after the hang-up ORVANE.DAT holds: $(cat "$work/hup/ORVANE.DAT")"

# SIGTERM in the main menu, twice: saved once, the terminal's modes
# restored, the last screen left, the status that of the signal.
start term "$work/term"
wait_for 'Callsigns held: 2 / 32500'
card newcall 'New callsign, added with 0 cards' 5
card a 'Cards waiting for this callsign: 1( |$)' 9
kill -TERM "$(cat "$work/term/pid")"
kill -TERM "$(cat "$work/term/pid")" 2>/dev/null || true
[ "$(status_of "$work/term")" = 143 ] || fail "SIGTERM: exit status $(cat "$work/term/status")"
[ "$(cat "$work/term/ORVANE.DAT")" = "$saved_both" ] || fail "after SIGTERM ORVANE.DAT holds: $(cat "$work/term/ORVANE.DAT")"
cmp -s "$work/term/before" "$work/term/after" || fail "terminal modes not restored after SIGTERM"
wait_for 'Record received cards'

# Suspended by SIGTSTP under a shell with job control, kastryn leaves the
# terminal in the shell's modes; brought back with fg, it shows its screen
# again and takes keys.
target=stop
fresh "$work/stop"
cat > "$work/stop/run" <<EOF
set -m
sh -c 'echo \$\$ > pid; exec "\$0"' '$kastryn'
stty -g > stopped
fg
echo \$? > status
EOF
tmux_ new-session -d -x 80 -y 25 -s stop -c "$work/stop" "stty -g > before; bash ./run; sleep 300"
tmux_ new-window -d -t stop:1 "sleep 300"
wait_for 'Callsigns held: 2 / 32500'
kill -TSTP "$(cat "$work/stop/pid")"
for _ in $(seq 100); do [ -s "$work/stop/stopped" ] && break; sleep 0.05; done
[ "$(cat "$work/stop/stopped" 2>/dev/null)" = "$(cat "$work/stop/before")" ] ||
  fail "the terminal is not in the shell's modes while kastryn is stopped"
wait_for 'Record received cards'
keys Escape
[ "$(status_of "$work/stop")" = 0 ] || fail "Esc after fg: exit status $(cat "$work/stop/status")"

# Alt chords and keys that are no keys of the menu: a beep each, the
# highlight stays; in a typed line they are ignored.
start alt "$work/alt"
wait_for 'Callsigns held: 2 / 32500'
for key in M-s M-c C-Right S-Right C-Up F11; do
  quiet
  keys "$key"
  rang || fail "$key in the main menu did not beep"
done
keys Enter
wait_for 'Callsign on the card'
keys -l f1ab
keys M-c
keys -l d
keys C-Right S-Right C-Up M-x
keys Enter
wait_for 'card \(Enter alone: back to the menu\): f1abd$'
wait_for 'New callsign, added with 0 cards'
keys 4 Enter
wait_for 'Callsigns held: 3 / 32500'
keys Escape
[ "$(status_of "$work/alt")" = 0 ] || fail "Esc did not leave"
[ "$(cat "$work/alt/ORVANE.DAT")" = "$(entry 'A;1')$(entry 'F1ABD;4')$(entry 'W1AW;2')" ] ||
  fail "after the Alt keys ORVANE.DAT holds: $(cat "$work/alt/ORVANE.DAT")"

# Keys typed while kastryn starts, the terminal still in the shell's modes,
# arrive as typed: Enter chooses, Esc at the end leaves.
start ahead "$work/ahead" 'sleep 1'
keys Enter
keys -l zz9zz
keys Enter 2 Enter Escape
[ "$(status_of "$work/ahead")" = 0 ] || fail "typed ahead: exit status $(cat "$work/ahead/status")"
[ "$(cat "$work/ahead/ORVANE.DAT")" = "$(entry 'A;1')$(entry 'W1AW;2')$(entry 'ZZ9ZZ;2')" ] ||
  fail "typed ahead: ORVANE.DAT holds: $(cat "$work/ahead/ORVANE.DAT")"
cmp -s "$work/ahead/before" "$work/ahead/after" || fail "terminal modes not restored after keys typed ahead"
echo "kastryn terminal session: ok"
