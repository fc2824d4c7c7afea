#!/usr/bin/env bash
# The installed project: `cmake --install` puts the programs, the man pages,
# the station files and the demo station where a sysop finds them, and both
# programs run from there.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/qslpkg.XXXXXX)
tmux_socket=$scratch/tmux.sock
cleanup() {
  # Only our own tmux server, by its private socket.
  [ -S "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "--- $*"; }

expected_files() {  # the package's files, relative to the prefix
  local prefix=$1
  cat <<EOF | sort
$prefix/bin/kastryn
$prefix/bin/kastryn-print
$prefix/bin/orvane
$prefix/bin/orvane-bulletin
$prefix/bin/orvane-notices
$prefix/etc/qsl-bureau/ORVANE.CNF
$prefix/etc/qsl-bureau/bulletin.conf
$prefix/etc/qsl-bureau/web.conf
$prefix/etc/qsl-bureau/mail.conf
$prefix/etc/lighttpd/conf-available/50-qsl-bureau.conf
$prefix/etc/apache2/conf-available/qsl-bureau.conf
$prefix/libexec/qsl-bureau/orvane-fbb
$prefix/libexec/qsl-bureau/qsl-bureau-backup
$prefix/libexec/qsl-bureau/orvane-web
$prefix/libexec/qsl-bureau/orvane-mail
$prefix/sbin/qsl-bureau-restore
$prefix/share/doc/qsl-bureau/README.md
$prefix/share/doc/qsl-bureau/sysop.md
$prefix/share/doc/qsl-bureau/operators.md
$prefix/share/doc/qsl-bureau/examples/station/KASTRYN.TXT
$prefix/share/doc/qsl-bureau/examples/station/ORVANE.CNF
$prefix/share/doc/qsl-bureau/examples/station/ORVANE.DAT
$prefix/share/doc/qsl-bureau/examples/station/REQUEST.IN
$prefix/share/doc/qsl-bureau/examples/station/fr/KASTRYN.TXT
$prefix/sbin/qsl-bureau-connect
$prefix/sbin/qsl-bureau-mail-connect
$prefix/share/qsl-bureau/KASTRYN.TXT
$prefix/share/qsl-bureau/ORVANE.CNF
$prefix/share/qsl-bureau/fr/KASTRYN.TXT
$prefix/share/qsl-bureau/fbb.conf.lines
$prefix/share/qsl-bureau/fbb-conf-lines.awk
$prefix/share/qsl-bureau/board/fbb.conf
$prefix/share/qsl-bureau/board/port.sys
$prefix/share/qsl-bureau/board/passwd.sys
$prefix/share/qsl-bureau/reject.sys.qsl
$prefix/share/man/man1/kastryn.1
$prefix/share/man/man1/kastryn-print.1
$prefix/share/man/man1/orvane.1
$prefix/share/man/man8/orvane-web.8
$prefix/share/man/man8/orvane-mail.8
$prefix/share/man/man1/orvane-bulletin.1
$prefix/share/man/man1/orvane-notices.1
$prefix/share/man/man7/qsl-bureau.7
$prefix/share/man/man8/qsl-bureau-restore.8
$prefix/share/man/man8/qsl-bureau-connect.8
$prefix/share/man/man8/qsl-bureau-mail-connect.8
EOF
}

step "cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
diff <(expected_files "$scratch/prefix") <(find "$scratch/prefix" -type f | sort) \
  || fail "installed files differ from the list above"
for page in "$scratch"/prefix/share/man/man*/*.[1-9]; do
  lint=$(mandoc -T lint "$page" 2>&1) || true
  [ -z "$lint" ] || fail "mandoc -T lint $page: $lint"
done

step "the installed programs run"
bin=$scratch/prefix/bin
empty=$scratch/empty
mkdir "$empty"
for program in orvane orvane-bulletin orvane-notices kastryn kastryn-print "../libexec/qsl-bureau/orvane-fbb" \
  "../libexec/qsl-bureau/qsl-bureau-backup" "../sbin/qsl-bureau-restore" \
  "../libexec/qsl-bureau/orvane-web" "../libexec/qsl-bureau/orvane-mail"; do
  for option in --help --version; do
    out=$(cd "$empty" && "$bin/$program" "$option" </dev/null) \
      || fail "$program $option: status $?"
    [ -n "$out" ] || fail "$program $option: nothing on standard output"
  done
  [ "$(cd "$empty" && "$bin/$program" --version | wc -l)" -eq 1 ] \
    || fail "$program --version: not one line"
done
[ -z "$(ls -A "$empty")" ] || fail "--help or --version wrote files: $(ls -A "$empty")"
version=$(cd "$empty" && "$bin/orvane" -T)
case $version in
"ORVANE V1.2 "*$'\r') ;;  # the version line ends with CR LF
*) fail "orvane -T printed '$version'" ;;
esac
[ -z "$(ls -A "$empty")" ] || fail "orvane -T wrote files"

station=$scratch/station
cp -r "$scratch/prefix/share/doc/qsl-bureau/examples/station" "$station"
(cd "$station" && "$bin/orvane" REQUEST.IN) || fail "orvane on the demo request"
head -n 1 "$station/MAIL.IN" | grep -q '^SP F6XYZ \(@ [^ ]* \)\?< ' \
  || fail "the demo request got no reply: $(head -n 3 "$station/MAIL.IN")"
bulletin=$(cd "$station" && "$bin/orvane-bulletin" --dry-run \
  --settings "$scratch/prefix/etc/qsl-bureau/bulletin.conf") || fail "orvane-bulletin --dry-run: status $?"
head -n 1 <<<"$bulletin" | grep -q '^SB QSL < F6KQB \$F6KQB' \
  || fail "orvane-bulletin --dry-run on the demo station: $(head -n 3 <<<"$bulletin")"

# The demo request's sender is remembered with its 2 cards: nothing to tell.
notices=$(cd "$station" && "$bin/orvane-notices" \
  --settings "$scratch/prefix/etc/qsl-bureau/bulletin.conf") || fail "orvane-notices: status $?"
[ "$notices" = "orvane-notices: 0 notices sent; 1 station remembered" ] || fail "orvane-notices: $notices"
grep -q '^F6XYZ       2 ' "$station/NOTICES.DAT" || fail "the demo request's sender is not in NOTICES.DAT"

title=$(head -n 1 "$station/KASTRYN.TXT" | tr -d '\r' | sed 's/^ *//; s/ *$//')
tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -c "$station" "$bin/kastryn"
screen=
for _ in $(seq 50); do
  screen=$(tmux -S "$tmux_socket" capture-pane -p 2>/dev/null) || break
  grep -qF -- "$title" <<<"$screen" && break
  sleep 0.2
done
grep -qF -- "$title" <<<"$screen" \
  || fail "kastryn did not show its title '$title'; screen:"$'\n'"$screen"
echo "$screen" | head -n 5
echo "package test passed"
