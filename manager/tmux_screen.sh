# Sourced by the tests that drive kastryn in tmux sessions, once `socket`
# (the name of their own tmux server) and `work` (their scratch directory)
# are set: the server and the directory go at exit. fail, screen, wait_for
# and keys work on the session named by `target`.
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen of $target ---" >&2
  tmux_ capture-pane -p -t "$target" >&2 || true
  exit 1
}
screen() { tmux_ capture-pane -p -t "$target"; }
# Waits until the screen shows the text (a grep -E pattern).
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
}
keys() { tmux_ send-keys -t "$target" "$@"; }
