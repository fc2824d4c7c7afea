#!/usr/bin/env bash
# Operators at terminals of their own (tmux sessions) recording at once on
# one station directory, each change in a random interleaving with the
# others': on callsigns they share (+n and -n) and on their own (absolute
# counts, new callsigns); one purges midway, one is killed with SIGKILL and
# one hung up partway. orvane answers requests all along. The final
# ORVANE.DAT holds every acknowledged change, in order, each entry whole;
# every answer was the count in the file while orvane ran. Then, as root,
# the lock attacks of another operator and of a user outside the group.
#
#   kastryn_together_test.sh KASTRYN ORVANE STATION_DIR [CHANGES]
set -euo pipefail
kastryn=$(realpath "$1") orvane=$(realpath "$2") station=$(realpath "$3")
changes=${4:-200}

work=$(mktemp -d)
socket=kastryn-together-$$
. "$(dirname "${BASH_SOURCE[0]}")/tmux_screen.sh"
cp "$station/KASTRYN.TXT" "$station/ORVANE.CNF" "$work"/
entry() { printf '%-13s' "$1"; }
count_in() {  # count_in FILE CALLSIGN: the count of its entry, or nothing
  LC_ALL=C fold -w 13 "$1" | sed -n "s/^$2;\\(-*[0-9]*\\) *\$/\\1/p"
}

target=a
# start NAME [COMMAND...]: a kastryn in the station directory (run through
# COMMAND, e.g. setpriv); its pid in NAME.pid.
start() {
  local name=$1; shift
  target=$name
  tmux_ new-session -d -x 80 -y 25 -s "$name" -c "$work" \
    "sh -c 'echo \$\$ > $name.pid; exec \"\$@\"' sh $* '$kastryn'; echo \$? > $name.status; sleep 600"
  wait_for 'Record received cards'
}

# A new tmux server for the next part, once the old one is gone.
restart_tmux() {
  tmux_ kill-server 2>/dev/null || true
  for _ in $(seq 100); do tmux_ has-session 2>/dev/null || break; sleep 0.05; done
  sleep 0.2
}

# --- five operators at once -------------------------------------------------
shared="S1 S2 S3 UP"
{
  entry 'S1;1000'; entry 'S2;1000'; entry 'S3;1000'; entry 'UP;1'; entry 'Z1;0'; entry 'Z2;0'
  for op in 1 2 3 4 5; do entry "OP${op}A;5"; done
} | LC_ALL=C fold -w 13 | LC_ALL=C sort | tr -d '\n' > "$work/ORVANE.DAT"
cp "$work/ORVANE.DAT" "$work/initial.dat"

# drive OP: OP's changes, each logged in OP.log once acknowledged (the main
# menu is back): "CALL +N", "CALL -N" or "CALL =N".
drive() {
  trap - EXIT  # the directory and the server are the main script's
  local op=$1 target=$1 own=("OP$1A") made=0 step
  RANDOM=$((op * 7919))
  for ((step = 1; step <= changes; step++)); do
    if [ "$op" = 1 ] && [ "$step" = $((changes / 2)) ]; then
      keys d Enter
      wait_for 'Record received cards'
      echo purge >> "$work/$op.log"
    fi
    if [ "$op" = 4 ] && [ "$step" = $((changes * 3 / 5)) ]; then
      kill -KILL "$(cat "$work/$op.pid")"
      return
    fi
    if [ "$op" = 5 ] && [ "$step" = $((changes * 3 / 4)) ]; then
      kill -HUP "$(cat "$work/$op.pid")"
      return
    fi
    local roll=$((RANDOM % 100)) call answer
    if ((roll < 45)); then  # a callsign the operators share
      call=$(echo $shared | cut -d' ' -f$((RANDOM % 4 + 1)))
      if [ "$call" = UP ] || ((RANDOM % 2)); then answer=+$((RANDOM % 3 + 1)); else answer=-$((RANDOM % 3 + 1)); fi
    elif ((roll < 85)); then  # one of its own
      call=${own[$((RANDOM % ${#own[@]}))]}
      if ((RANDOM % 2)); then answer=$((RANDOM % 99 + 1)); else answer=+$((RANDOM % 5 + 1)); fi
    else  # a new one of its own
      made=$((made + 1))
      call=OP${op}N$made
      own+=("$call")
      answer=$((RANDOM % 9 + 1))
    fi
    keys Enter
    wait_for 'Callsign on the card'
    keys -l "$call"
    keys Enter
    wait_for 'New count, or'
    keys -l -- "$answer"
    keys Enter
    wait_for 'Record received cards'
    case $answer in
      [+-]*) echo "$call $answer" ;;
      *) echo "$call =$answer" ;;
    esac >> "$work/$op.log"
  done
  keys Escape
}

# orvane all along: UP only grows, so its count in each answer lies between
# the file's before and after that run; every file seen is whole and sorted.
ask_all_along() {
  trap - EXIT
  local answers=0
  while [ ! -e "$work/stop" ]; do
    # One open, one file: cp gives up on a file renamed over while it copies.
    cat "$work/ORVANE.DAT" > "$work/seen.dat"
    local size before after answer
    size=$(stat -c %s "$work/seen.dat")
    [ $((size % 13)) = 0 ] || echo "a file of $size bytes" >> "$work/torn"
    LC_ALL=C fold -w 13 "$work/seen.dat" | LC_ALL=C sort -c -u 2>/dev/null ||
      echo "a file out of order or with an entry twice" >> "$work/torn"
    before=$(count_in "$work/seen.dat" UP)
    rm -f "$work/MAIL.IN"
    printf 'SP QSL < F6XYZ\nCards?\n= UP S1\n/EX\n' > "$work/ASK.IN"
    (cd "$work" && "$orvane" ASK.IN >/dev/null) || echo "orvane failed" >> "$work/torn"
    after=$(count_in "$work/ORVANE.DAT" UP)
    answer=$(sed -n 's/^UP  *\(-*[0-9][0-9]*\) QSL.*/\1/p' "$work/MAIL.IN" | tr -d '\r')
    if [ -z "$answer" ] || ((answer < before || answer > after)); then
      echo "UP answered ${answer:-nothing} while the file went from $before to $after" >> "$work/torn"
    fi
    answers=$((answers + 1))
  done
  echo "$answers" > "$work/answers"
}

for op in 1 2 3 4 5; do start $op; done
ask_all_along &
asker=$!
drivers=()
for op in 1 2 3 4 5; do
  drive $op &
  drivers+=($!)
done
for pid in "${drivers[@]}"; do wait "$pid" || fail "an operator's run failed"; done
touch "$work/stop"
wait "$asker"

# The model: the initial file, then each operator's acknowledged changes in
# its own order (shared callsigns take only changes, which commute).
declare -A model
while read -r call count; do model[$call]=$count; done < <(LC_ALL=C fold -w 13 "$work/initial.dat" | sed 's/;/ /; s/ *$//')
for op in 1 2 3 4 5; do
  while read -r call change; do
    case $change in
      =*) model[$call]=${change#=} ;;
      *) model[$call]=$(( ${model[$call]:-0} + change )) ;;
    esac
  done < <(grep -v '^purge$' "$work/$op.log")
done
expected=$(for call in "${!model[@]}"; do
  [ "${model[$call]}" = 0 ] || entry "$call;${model[$call]}"
  echo
done | grep . | LC_ALL=C sort | tr -d '\n')
[ "$(cat "$work/ORVANE.DAT")" = "$expected" ] || {
  diff <(fold -w 13 "$work/ORVANE.DAT") <(echo "$expected" | fold -w 13) >&2 || true
  fail "ORVANE.DAT is not the model of the acknowledged changes"
}
grep -q '^purge$' "$work/1.log" || fail "the purge was not made"
[ ! -s "$work/torn" ] || { cat "$work/torn" >&2; fail "orvane saw a state that was not whole or not current"; }
[ "$(cat "$work/answers")" -gt 0 ] || fail "orvane never answered"
logged=$(cat "$work"/[1-5].log | grep -vc '^purge$')
echo "five kastryn operators: $logged changes acknowledged, all in ORVANE.DAT; $(cat "$work/answers") orvane answers current"
restart_tmux

# --- a kastryn stopped inside its turn ----------------------------------------
# Its rename into place held up 3 s (as a kastryn stopped with Ctrl-Z in
# its turn would be): the other shows that it waits, and records once the
# turn is free; both changes count.
if command -v strace >/dev/null; then
  { entry 'F6ABC;5'; entry 'W1AW;2'; } > "$work/ORVANE.DAT"
  rm -f "$work"/[1-5].log "$work"/[1-5].pid "$work"/[1-5].status
  start slow strace -f -o /dev/null -e trace=rename -e inject=rename:delay_enter=3000000
  start quick
  target=slow
  keys Enter
  wait_for 'Callsign on the card'
  keys w1aw Enter
  wait_for 'New count, or'
  keys +1 Enter
  sleep 0.5
  target=quick
  keys Enter
  wait_for 'Callsign on the card'
  keys w1aw Enter
  wait_for 'New count, or'
  keys +2 Enter
  wait_for '^WAITING for ORVANE\.DAT \(last turn: '
  wait_for 'Record received cards'
  target=slow
  wait_for 'Record received cards'
  [ "$(cat "$work/ORVANE.DAT")" = "$(entry 'F6ABC;5')$(entry 'W1AW;5')" ] ||
    fail "a change was lost around a turn held up: $(cat "$work/ORVANE.DAT")"
  echo "a kastryn held up inside its turn: the other waited visibly, both changes are in ORVANE.DAT"
fi
restart_tmux

# --- the lock attacked, as another operator and as a user outside the group -
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "lock attacks: skipped (they need root to be other users)"
  exit 0
fi
group=64990 operator=64991 other=64992 outsider=64993
as() {  # as UID COMMAND...: run as that user, in the group when an operator
  local uid=$1; shift
  local groups=$group
  [ "$uid" = $outsider ] && groups=$uid
  setpriv --reuid="$uid" --regid="$uid" --groups="$groups" "$@"
}
attacks=$(mktemp -d)
chmod 755 "$attacks"
work_before=$work
work=$attacks/station
mkdir "$work"
cp "$station/KASTRYN.TXT" "$work"/
{ entry 'F6ABC;5'; entry 'W1AW;2'; } > "$work/ORVANE.DAT"
chown root:$group "$work" "$work/ORVANE.DAT" "$work/KASTRYN.TXT"
chmod 2775 "$work"
chmod 664 "$work/ORVANE.DAT"
install -o root -g $group -m 660 /dev/null "$work/KASTRYN.LCK"
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; tmux_ kill-server 2>/dev/null || true
      rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work_before" "$attacks"' EXIT

start op setpriv --reuid=$operator --regid=$operator --groups=$group
screen | grep -q 'READ ONLY' && fail "the operator's kastryn is read-only"
record() {  # record CALLSIGN ANSWER TEXT-AFTER
  keys Enter
  wait_for 'Callsign on the card'
  keys -l "$1"
  keys Enter
  wait_for 'New count, or'
  keys -l -- "$2"
  keys Enter
  wait_for "$3"
}
database() { cat "$work/ORVANE.DAT"; }

# A user outside the group cannot even open the lock, let alone hold it.
as $outsider flock -n "$work/KASTRYN.LCK" true 2>/dev/null && fail "a user outside the group locked KASTRYN.LCK"
# Another operator holds it for ever: the operator sees who waits on whom
# and gives up with Esc; nothing written, nothing frozen.
setpriv --reuid=$other --regid=$other --groups=$group \
  sh -c 'exec 9<>"$0" && flock 9 && exec sleep 600' "$work/KASTRYN.LCK" >/dev/null 2>&1 &
holder=$!
sleep 0.3
record w1aw +1 '^WAITING for ORVANE\.DAT \(last turn: '
keys Escape
wait_for '^NOT WRITTEN: given up, nothing changed'
keys Space
wait_for 'Record received cards'
[ "$(database)" = "$(entry 'F6ABC;5')$(entry 'W1AW;2')" ] || fail "written while another held the turn"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=
record w1aw +1 'Record received cards'
[ "$(database)" = "$(entry 'F6ABC;5')$(entry 'W1AW;3')" ] || fail "not written once the turn was free"

# Deleted, planted or swapped by the other operator: never a turn on it.
attack() {  # attack WHAT COMMAND: as the other operator, then one change tried
  as $other sh -c "cd '$work' && $2"
  record f6abc +1 '^NOT WRITTEN: KASTRYN\.LCK beside ORVANE\.DAT is '
  keys Space
  wait_for 'Record received cards'
  [ "$(database)" = "$(entry 'F6ABC;5')$(entry 'W1AW;3')" ] || fail "$1: a change was written"
  rm -f "$work/KASTRYN.LCK" "$work/elsewhere"
  install -o root -g $group -m 660 /dev/null "$work/KASTRYN.LCK"
}
attack deleted 'rm -f KASTRYN.LCK'
attack planted 'rm -f KASTRYN.LCK && touch KASTRYN.LCK && chmod 660 KASTRYN.LCK'
attack "open to all" 'rm -f KASTRYN.LCK && touch KASTRYN.LCK && chmod 666 KASTRYN.LCK'
attack "a link" 'rm -f KASTRYN.LCK && ln -s ORVANE.DAT KASTRYN.LCK'
attack "a second name" 'rm -f KASTRYN.LCK && ln ORVANE.DAT KASTRYN.LCK'
record f6abc +1 'Record received cards'
[ "$(database)" = "$(entry 'F6ABC;6')$(entry 'W1AW;3')" ] || fail "not written with the station's lock back"
keys Escape
echo "lock attacks: no turn for a user outside the group, none on a deleted, planted or swapped lock, none while held"
