#!/usr/bin/env bash
# kastryn-print with stand-ins for enscript and lp that keep what they are
# given: each listing written to the pipe PRN is one enscript run and one
# lp job, its bytes as kastryn wrote them; listings written back to back
# are still two jobs; a failed lp is told and the next listing printed;
# a PRN replaced meanwhile ends the program; a pipe that others may
# write to is refused.
#
#   kastryn_print_test.sh KASTRYN_PRINT
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- kastryn-print said:" >&2
  cat "$work/said" >&2 || true
  exit 1
}

mkdir "$work/bin" "$work/station" "$work/jobs"
# enscript keeps its arguments and input and sends a marked copy on; lp
# keeps its arguments and input, numbered, marks that it has all of it,
# and fails while FAIL_LP exists.
cat > "$work/bin/enscript" <<STUB
#!/bin/sh
n=\$(ls "$work/jobs" | grep -c '^enscript-in' || true)
echo "\$@" > "$work/jobs/enscript-args.\$n"
cat > "$work/jobs/enscript-in.\$n"
printf '%%!PS %s\n' "\$n"
STUB
cat > "$work/bin/lp" <<STUB
#!/bin/sh
n=\$(ls "$work/jobs" | grep -c '^lp-in' || true)
echo "\$@" > "$work/jobs/lp-args.\$n"
cat > "$work/jobs/lp-in.\$n"
touch "$work/jobs/lp-done.\$n"
[ -e "$work/FAIL_LP" ] && exit 1
echo "request id is OFFICE-\$n (0 file(s))"
STUB
chmod +x "$work/bin/enscript" "$work/bin/lp"

cd "$work/station"
PATH="$work/bin:$PATH" "$program" -d OFFICE > "$work/said" 2>&1 &
server=$!
for _ in $(seq 100); do [ -p PRN ] && break; sleep 0.05; done
[ -p PRN ] || fail "no named pipe PRN"

jobs_done() {  # jobs_done N: waits until lp has taken N jobs whole
  for _ in $(seq 100); do
    [ "$(ls "$work/jobs" | grep -c '^lp-done' || true)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "lp did not run $1 times"
}
header=$(printf 'Banque de donn\x82es en data du 12-24-2026')
first=$(printf '%s%20spage 1\r\n\r\n   1 - F6\x82T;1\r\n\f' "$header" '')
second=$(printf '%s%20spage 1\r\n\r\n   1 - DL\x94Z;2\r\n\f%60spage 2\r\n\r\n   241 - ZZ;1\r\n\f' "$header" '' '')

# One listing: one enscript run, one lp job, the listing's bytes unchanged.
printf '%s' "$first" > PRN
jobs_done 1
cmp -s "$work/jobs/enscript-in.0" <(printf '%s' "$first") || fail "enscript did not get the listing as written"
[ "$(cat "$work/jobs/enscript-args.0")" = \
  "--quiet --no-header --encoding=ibmpc --lines-per-page=63 --font=Courier10 --title=kastryn listing --output=-" ] ||
  fail "enscript ran with: $(cat "$work/jobs/enscript-args.0")"
[ "$(cat "$work/jobs/lp-args.0")" = "-d OFFICE -t kastryn listing" ] || fail "lp ran with: $(cat "$work/jobs/lp-args.0")"
[ "$(cat "$work/jobs/lp-in.0")" = "%!PS 0" ] || fail "lp did not get enscript's output"

# Two listings written in one go: two jobs, split where the second begins.
printf '%s%s' "$second" "$first" > PRN
jobs_done 3
cmp -s "$work/jobs/enscript-in.1" <(printf '%s' "$second") || fail "the first of two listings is not whole"
cmp -s "$work/jobs/enscript-in.2" <(printf '%s' "$first") || fail "the second of two listings is not whole"

# A failed lp is told; the next listing is printed all the same.
touch "$work/FAIL_LP"
printf '%s' "$first" > PRN
jobs_done 4
rm "$work/FAIL_LP"
printf '%s' "$second" > PRN
jobs_done 5
grep -q '^kastryn-print: listing not printed: lp ended with status 1$' "$work/said" || fail "the failed job was not told"
kill -0 "$server" || fail "kastryn-print ended after a failed job"

# PRN replaced by a file: the listing that was on its way is printed, then
# the program ends; the file stays untouched.
mv PRN PRN.old
printf 'kept\r\n' > PRN
printf '%s' "$first" > PRN.old
jobs_done 6
cmp -s "$work/jobs/enscript-in.5" <(printf '%s' "$first") || fail "the last listing is not whole"
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.05; done
status=0
wait "$server" || status=$?
server=
[ "$status" = 1 ] || fail "kastryn-print ended with $status after PRN was replaced"
grep -q '/PRN was replaced' "$work/said" || fail "no line says PRN was replaced"
[ "$(cat PRN)" = "$(printf 'kept\r\n')" ] || fail "the file at PRN changed"

# A pipe that others may write to (another operator's mode 0666) is
# refused with one line saying why, and left as it is.
rm PRN
mkfifo -m 0666 PRN
status=0
PATH="$work/bin:$PATH" timeout 5 "$program" -d OFFICE > "$work/said" 2>&1 || status=$?
[ "$status" = 1 ] || fail "kastryn-print ended with $status on a pipe of mode 0666"
grep -q "^kastryn-print: ./PRN is a named pipe of mode 0666: kastryn-print reads only a pipe it makes" "$work/said" \
  || fail "no line says why the pipe of mode 0666 is refused"
[ "$(stat -c %a PRN)" = 666 ] || fail "the refused pipe's mode changed"
echo "kastryn-print with stand-ins for enscript and lp: ok"
