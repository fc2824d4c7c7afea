#!/usr/bin/env bash
# End-to-end test of the console in a real terminal: console_demo runs in a
# private tmux server of 80 by 25; keys go in with send-keys, the screen
# comes out with capture-pane.
#   tmux_demo_test.sh PATH/TO/console_demo
set -euo pipefail
demo=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/qsl-tmux.XXXXXX")
run=0
socket="$work/tmux-$run"  # private servers, removed with $work
t() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
  t kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
quiet=0
fail() {
  [ "$quiet" == 1 ] && return 1
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
  return 1
}
# Runs a check until it holds, for up to 5 seconds; reports the last try.
eventually() {
  quiet=1
  for _ in $(seq 50); do
    if "$@"; then
      quiet=0
      return 0
    fi
    sleep 0.1
  done
  quiet=0
  "$@" || true
}
screen() { t capture-pane -p; }
colours() { t capture-pane -p -e; }
row() { screen | sed -n "$1p"; }
wait_for() {  # text on the screen, within 10 seconds
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$1'"
  screen >&2
  return 1
}
wait_file() {
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "timed out waiting for $1"
  return 1
}
expect_row() {  # row, expected text (trailing blanks ignored)
  local got
  got=$(row "$1" | sed 's/ *$//')
  [ "$got" == "$2" ] || fail "row $1: got '$got', expected '$2'"
}
# The colours of every cell: "row column foreground background blink
# reverse",
# from the SGR parameters that capture-pane -e writes where they change.
cells() {
  colours | perl -CS -ne '
    BEGIN { ($fg, $bg, $blink, $reverse, $row) = (39, 49, 0, 0, 0) }
    chomp; $row++; $column = 0;
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        my @p = length $1 ? split(/;/, $1) : (0);
        while (@p) {
          my $x = shift @p;
          if ($x == 0) { ($fg, $bg, $blink, $reverse) = (39, 49, 0, 0) }
          elsif ($x == 5) { $blink = 1 }
          elsif ($x == 25) { $blink = 0 }
          elsif ($x == 7) { $reverse = 1 }
          elsif ($x == 27) { $reverse = 0 }
          elsif (($x >= 30 && $x <= 37) || ($x >= 90 && $x <= 97) || $x == 39) { $fg = $x }
          elsif (($x >= 40 && $x <= 47) || ($x >= 100 && $x <= 107) || $x == 49) { $bg = $x }
          elsif ($x == 38 || $x == 48) { shift @p; my $n = shift @p; if ($x == 38) { $fg = "c$n" } else { $bg = "c$n" } }
        }
        next;
      }
      next if s/^\e[^a-zA-Z]*[a-zA-Z]//;
      s/^.//s; $column++;
      print "$row $column $fg $bg $blink $reverse\n";
    }'
}
# Cells $2 to $2 + $3 - 1 of row $1 all have colours $4 ("fg bg blink
# reverse").
expect_colours() {
  local all got
  all=$(cells)
  for ((column = $2; column < $2 + $3; column++)); do
    got=$(grep "^$1 $column " <<<"$all" | cut -d' ' -f3-)
    if [ "$got" != "$4" ]; then
      fail "row $1, column $column: colours '$got', expected '$4'"
      return 1
    fi
  done
}
# The menu of the demo: W = 16, X = 31, so item fields in columns 32 to 47.
highlighted() { expect_colours "$1" 32 16 "34 47 0 0"; }  # blue on light grey
normal_item() { expect_colours "$1" 31 18 "37 44 0 0"; }  # light grey on blue

start() {  # a demo run in a fresh session
  rm -f "$work/result" "$work/status" "$work/stderr" "$work/pid"
  t kill-server 2>/dev/null || true
  run=$((run + 1))
  socket="$work/tmux-$run"  # a new server: the old one may still be ending
  t new-session -d -x 80 -y 25 \
    "cd '$work'; stty -g > before; env TERM=${1:-tmux-256color} LC_ALL=${2:-C.UTF-8} sh -c 'echo \$\$ > pid; exec \"\$0\" \"\$1\"' '$demo' '$work/result' 2> stderr; s=\$?; stty -g > after; echo \$s > status; sleep 600"
}

# --- Every byte value, colours, the menu, a typed line, the result.
start
wait_for "Leave"
expect_row 1 " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#\$%&'()*+,-./0123456789:;<=>?"
expect_row 2 '@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂'
expect_row 3 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐'
expect_row 4 "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■$(printf '\xc2\xa0')"
expect_row 8 '                              ┌────────────────┐'
expect_row 9 '                              │   DEMO MENU    │'
expect_row 11 '                              │  Record cards  │'
expect_row 17 '                              └────────────────┘'
# Foregrounds on black (PC blue 1 is terminal colour 4, the bright ones
# 90 to 97), backgrounds under bright white, and blink.
expect_colours 5 1 1 "30 40 0 0"
expect_colours 5 2 1 "34 40 0 0"
expect_colours 5 5 1 "31 40 0 0"
expect_colours 5 8 1 "37 40 0 0"
expect_colours 5 9 1 "90 40 0 0"
expect_colours 5 10 1 "94 40 0 0"
expect_colours 5 16 1 "97 40 0 0"
expect_colours 5 20 1 "97 40 0 0"
expect_colours 5 21 1 "97 44 0 0"
expect_colours 5 24 1 "97 41 0 0"
expect_colours 5 27 1 "97 47 0 0"
expect_colours 5 30 5 "93 40 1 0"
expect_colours 9 31 1 "37 44 0 0"
expect_colours 9 32 16 "93 41 0 0"  # the title yellow on red
highlighted 11
normal_item 12

t send-keys Down
eventually highlighted 12
normal_item 11
t send-keys End
eventually highlighted 16
t send-keys Up
eventually highlighted 15
t send-keys l  # first letter, searched from the item after the highlight
eventually highlighted 16

# The smallest window the screen fits in, and a redraw when it is back.
t resize-window -x 70 -y 20
wait_for "Please make this window" && true
t resize-window -x 80 -y 25
wait_for "DEMO MENU" && true
highlighted 16
expect_row 1 " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#\$%&'()*+,-./0123456789:;<=>?"

t send-keys Enter
wait_for "Type a line:"
expect_row 22 "Chosen: 6"
t send-keys -l 'Mé€x'  # € has no code page 437 byte: refused
t send-keys BSpace
t send-keys -l 'y z'
t send-keys Enter
wait_for "Done, press a key"
expect_row 23 "Type a line: Méy z"
t send-keys F1
wait_file "$work/status"
[ "$(cat "$work/status")" == 0 ] || fail "exit status $(cat "$work/status"): $(cat "$work/stderr")"
printf 'chosen 6\nline M\x82y z\nkey -59\n' | cmp -s - "$work/result" || fail "result: $(cat -v "$work/result")"
cmp -s "$work/before" "$work/after" || fail "terminal modes not restored"
# The last screen stays, with the prompt on a fresh line below it.
expect_row 1 " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#\$%&'()*+,-./0123456789:;<=>?"
expect_row 24 "Done, press a key"
[ "$(t display -p '#{cursor_y} #{cursor_x}')" == "24 0" ] || fail "cursor at $(t display -p '#{cursor_y} #{cursor_x}')"

# --- Esc leaves the menu with 0; Ctrl-C in the typed line ends the program
# at once, with the terminal restored.
start
wait_for "Leave"
t send-keys Escape
wait_for "Chosen: 0"
t send-keys -l 'abc'
t send-keys C-c
wait_file "$work/status"
[ ! -e "$work/result" ] || fail "Ctrl-C did not end the program at once"
cmp -s "$work/before" "$work/after" || fail "terminal modes not restored after Ctrl-C"
expect_row 23 "Type a line: abc"

# --- Keys are refused while the window is too small to show the screen,
# but Ctrl-C still ends the typed line and the program.
start
wait_for "Leave"
t send-keys Escape
wait_for "Chosen: 0"
t resize-window -x 40 -y 10
wait_for "Please make this window" && true
expect_row 2 "columns wide and 25 rows high."  # a narrow window shows all of it
t send-keys -l 'x'
t send-keys C-c
wait_file "$work/status"
[ ! -e "$work/result" ] || fail "Ctrl-C in a small window did not end the program"
cmp -s "$work/before" "$work/after" || fail "terminal modes not restored after Ctrl-C in a small window"
# The last screen is not painted into a window it does not fit.
! screen | grep -q 'Type a line' || fail "the last screen was painted into the small window"

# --- A fatal signal restores the terminal too.
start
wait_for "DEMO MENU"
kill -TERM "$(cat "$work/pid")"
wait_file "$work/status"
[ "$(cat "$work/status")" == 143 ] || fail "SIGTERM: exit status $(cat "$work/status")"
cmp -s "$work/before" "$work/after" || fail "terminal modes not restored after SIGTERM"
expect_row 9 '                              │   DEMO MENU    │'

# --- A terminal without colours or Unicode: plain ASCII stand-ins, and the
# monochrome menu colours (black on light grey shows as reverse video).
start vt100 C
wait_for "Leave"
expect_row 1 " @@vvcs.oOo%%dd*><|!PS-|^v><L-^v !\"#\$%&'()*+,-./0123456789:;<=>?"
expect_row 3 'CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>###|++++++|+++++'
expect_row 8 '                              +----------------+'
expect_row 9 '                              |   DEMO MENU    |'
expect_colours 9 32 16 "39 49 0 1"
expect_colours 11 32 16 "39 49 0 1"
expect_colours 12 31 18 "39 49 0 0"
t send-keys Down
eventually expect_colours 11 32 16 "39 49 0 0"
expect_colours 12 32 16 "39 49 0 1"
t send-keys Enter
wait_for "Chosen: 2"

# --- On a terminal that cannot place text, or without a terminal, the demo
# says so and ends at once.
start dumb C
wait_file "$work/status"
[ "$(cat "$work/status")" == 1 ] || fail "TERM=dumb: exit status $(cat "$work/status")"
grep -q "cannot show a full screen" "$work/stderr" || fail "TERM=dumb: no message: $(cat "$work/stderr")"

if "$demo" "$work/result" </dev/null >"$work/out" 2>"$work/err"; then
  fail "ran without a terminal"
fi
grep -q "must be a terminal" "$work/err" || fail "no message without a terminal: $(cat "$work/err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "tmux console test passed"
