# Sourced by the tests: the README's answers, the board started as its
# unit starts it, a station's request read back over telnet.

set -eu
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")" && pwd)

# A network of the test's own: the board's telnet port on a loopback that
# nothing else reaches (the testbed may share the machine's network).
if [ -z "${QSL_TEST_NETNS:-}" ]; then
	QSL_TEST_NETNS=1 exec unshare --net -- "$0" "$@"
fi
ip link set lo up

say() { printf 'debian/tests/%s: %s\n' "${0##*/}" "$*"; }
fail() { say "FAILED: $*" >&2; exit 1; }

# The package as it stood before the test: out, purged, so that the test
# installs it as a sysop does.
purge_package() {
	apt-get purge -y -q qsl-bureau >/dev/null
}

# The README's preseeded answers (its debconf-set-selections block).
preseed() {
	debconf-set-selections <<ANSWERS
qsl-bureau qsl-bureau/own-callsign string F6KQB
qsl-bureau qsl-bureau/language select english
qsl-bureau qsl-bureau/connect-board boolean true
qsl-bureau qsl-bureau/new-board boolean true
qsl-bureau qsl-bureau/board-callsign string GB7QSL.GBR.EU
ANSWERS
}

install_package() {
	apt-get install -y -q qsl-bureau
}

# The README's line for the operator, where the user does not exist yet.
let_operator_in() {
	id op >/dev/null 2>&1 || adduser --disabled-password --comment '' op; adduser op qsl
	getent group qsl | cut -d: -f4 | tr ',' '\n' | grep -qx op || fail "op is not in the group qsl"
}

# Where systemd runs, the unit the install enabled runs the board; here it
# is started as the unit says (WorkingDirectory, ExecStart).
start_board_unit() {
	if [ -d /run/systemd/system ]; then
		systemctl is-active -q qsl-bureau-board.service || fail "qsl-bureau-board.service is not active"
	else
		[ -L /etc/systemd/system/multi-user.target.wants/qsl-bureau-board.service ] \
			|| fail "the board's unit is not enabled"
		(cd /var/lib/ax25/fbb && setsid /usr/sbin/xfbbd -n </dev/null >/dev/null 2>&1 &)
	fi
}

# The process ids of the boards that run now (an ended one that nobody
# reaped aside).
boards() {
	for process in /proc/[0-9]*; do
		[ "$(cat "$process/comm" 2>/dev/null)" = xfbbd ] || continue
		state=$(sed -n 's/^.*) \(.\).*$/\1/p' "$process/stat" 2>/dev/null) || continue
		[ "$state" = Z ] || printf '%s\n' "${process#/proc/}"
	done
	return 0
}

stop_boards() {
	for pid in $(boards); do
		kill -TERM "$pid" 2>/dev/null || true
	done
	for _ in $(seq 100); do
		[ -z "$(boards)" ] && return 0
		sleep 0.1
	done
	return 0
}

# A station's request by telnet and its reply read back.
ask_and_read() {
	python3 "$here/station" "$@"
}
