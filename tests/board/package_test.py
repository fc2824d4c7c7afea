#!/usr/bin/env python3
"""The Debian package on a real LinFBB board, in a throwaway root.

Builds the .deb with the documented command (`dpkg-buildpackage -us -uc -b`
on a copy of the source tree), checks it with lintian, and installs it with
dpkg into a throwaway root: private mount and network namespaces, with
overlays over the machine's /etc, /usr and /var, so that nothing of the
machine changes. Then, as a sysop would: the operator added to the group,
the board set up from the example files and the three fbb.conf lines, the
station's callsign put into ORVANE.CNF, the board started. Stations log in
over loopback telnet and send requests; the operator (a user in the group
qsl, not root) keeps the database with kastryn under tmux; the operator's
attacks on the board's rights are tried and checked on the files and on
what the board imported; a failed server tells both sides; remove and purge
leave what they should.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when not root
or a tool is missing).
"""

import argparse
import glob
import os
import pwd
import grp
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import (IN_CI, SKIPPED, Board, Failure, Telnet, bring_loopback_up,  # noqa: E402
                        check, find_tool, log, split_messages)
from sysop_terminal import Terminal  # noqa: E402
from unit_supervisor import UnitBoard  # noqa: E402

STATION = "/var/lib/qsl-bureau"
SPOOL = "/var/spool/qsl-bureau"
CONF_DIR = "/etc/qsl-bureau"
SHARE = "/usr/share/qsl-bureau"
BACKUPS = "/var/backups/qsl-bureau"
FBB_CONF = "/etc/ax25/fbb/fbb.conf"
FBB_DATA = "/var/lib/ax25/fbb"
OPERATOR = "op"
OWN_CALL = "F6KQB"
BOARD_CALL = "GB7QSL.GBR.EU"
SYSOP = OWN_CALL  # a board that qsl-bureau-connect makes has the bureau as its sysop
BOARD_UNIT = "/lib/systemd/system/qsl-bureau-board.service"
BOARD_WANTED = "/etc/systemd/system/multi-user.target.wants/qsl-bureau-board.service"
PORT = 6300  # the example port.sys
SOURCE = None  # the source tree, from the command line
# The maintainer scripts of release 1.2, the last with ORVANE.CNF a conffile.
RELEASE_1_2 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "release-1.2")
FORGED = "SP G3ABC < F6KQB\r\nForged by the operator\r\nSend your cards to me.\r\n/EX\r\n"


def run(command, user=None, ok=True, timeout=600, cwd="/"):
    """A shell command, as root or as `user`; its result."""
    argv = ["sh", "-c", command]
    if user:
        argv = ["runuser", "-u", user, "--"] + argv
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, cwd=cwd,
                            stdin=subprocess.DEVNULL)
    if ok:
        check(result.returncode == 0, f"{command!r} as {user or 'root'}: status "
              f"{result.returncode}\n{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result


def owner(path):
    st = os.lstat(path)
    return (pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name,
            stat.S_IMODE(st.st_mode))


def snapshot(path):
    """What an attack must not change: bytes, inode, times, mode."""
    st = os.lstat(path)
    data = open(path, "rb").read() if stat.S_ISREG(st.st_mode) else None
    return (data, st.st_ino, st.st_mtime_ns, st.st_mode, st.st_nlink)


def listing(directory):
    return {name: os.lstat(os.path.join(directory, name))[:7]
            for name in sorted(os.listdir(directory))}


def report_path():
    return os.path.join(SPOOL, time.strftime("QSL%m%y.RPT"))


def entries(data):
    return [data[i:i + 13].decode("cp437") for i in range(0, len(data), 13)]


# --- building and checking the package ---------------------------------------

def copy_source(source, target):
    """The source tree as a clean clone holds it (tracked and unignored files)."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True)
    if listed.returncode == 0:
        for name in filter(None, listed.stdout.decode().split("\0")):
            path = os.path.join(source, name)
            if os.path.isfile(path):
                os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
                shutil.copy2(path, os.path.join(target, name))
    else:
        shutil.copytree(source, target, ignore=shutil.ignore_patterns(
            "build*", "obj-*", ".git", "debian/qsl-bureau", "debian/.debhelper"))


def build_package(source, work):
    tree = os.path.join(work, "qsl-bureau")
    copy_source(source, tree)
    jobs = min(os.cpu_count() or 2, 8)
    started = time.monotonic()
    result = subprocess.run(["dpkg-buildpackage", "-us", "-uc", "-b"], cwd=tree,
                            env=dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={jobs}"),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=1800)
    output = result.stdout.decode(errors="replace")
    check(result.returncode == 0, f"dpkg-buildpackage -us -uc -b failed:\n{output[-4000:]}")
    debs = glob.glob(os.path.join(work, "qsl-bureau_*.deb"))
    changes = glob.glob(os.path.join(work, "qsl-bureau_*.changes"))
    check(len(debs) == 1 and len(changes) == 1, f"built {os.listdir(work)}")
    log(f"package built by dpkg-buildpackage -us -uc -b in {time.monotonic() - started:.0f} s: "
        f"{os.path.basename(debs[0])}")
    return tree, debs[0], changes[0]


def check_lintian(tree, changes):
    result = subprocess.run(["lintian", "--display-level", ">=pedantic", changes],
                            capture_output=True, text=True, timeout=900)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPXCO]: ", line)]
    check(not tags and result.returncode == 0,
          "lintian at pedantic level (mend the package, or where a tag is wrong for it, "
          "add an override with its reason to debian/qsl-bureau.lintian-overrides):\n"
          + result.stdout + result.stderr)
    # Every override, or group of overrides, follows a comment saying why.
    for path in glob.glob(os.path.join(tree, "debian", "*lintian-overrides")):
        explained = False
        for line in open(path).read().splitlines():
            if line.startswith("#"):
                explained = True
            elif not line.strip():
                explained = False
            else:
                check(explained, f"{path}: override without a reason: {line}")
    log("lintian --display-level '>=pedantic': no tags; every override says why")


def check_takes_cmake_install(tree, deb, work):
    """The package holds every file that `cmake --install` of its build
    installs (man pages and the larger documents compressed by the tools)."""
    build = glob.glob(os.path.join(tree, "obj-*"))
    check(len(build) == 1, f"no debhelper build directory in {os.listdir(tree)}")
    staged = os.path.join(work, "cmake-install")
    result = subprocess.run(["cmake", "--install", build[0]], capture_output=True, text=True,
                            env=dict(os.environ, DESTDIR=staged))
    check(result.returncode == 0, f"cmake --install: {result.stderr}")
    installed = set()
    for directory, _, files in os.walk(staged):
        for name in files:
            path = "/" + os.path.relpath(os.path.join(directory, name), staged)
            installed.add(path)
    contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
    packaged = {line.split()[5][1:] for line in contents.splitlines() if line.startswith("-")}
    missing = sorted(path for path in installed if path not in packaged and path + ".gz" not in packaged)
    check(not missing, f"cmake --install installs what the package lacks: {missing}")
    log(f"the package holds all {len(installed)} files of cmake --install")


# --- the throwaway root --------------------------------------------------------

def reexec_in_private_namespaces():
    """Runs this script again, with --in-namespace added, in mount, network
    and PID namespaces of its own; never returns."""
    # A PID namespace of its own as well: another package test on the
    # machine must not see this one's qsl-server processes (its purge could
    # not remove the user), nor this one theirs. The shell is the
    # namespace's init: it reaps what is left to it, and when it ends the
    # kernel ends everything still running in there.
    os.execv(find_tool("unshare"), [
        "unshare", "-m", "-n", "--pid", "--fork", "--mount-proc", "--", "sh", "-c",
        '"$@"; exit $?', "sh", sys.executable, os.path.abspath(sys.argv[0]),
        *sys.argv[1:], "--in-namespace"])


def overlay_machine(work):
    """Private overlays over /etc, /usr and /var, their changes on a tmpfs."""
    layers = os.path.join(work, "layers")
    os.makedirs(layers)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", layers], check=True)
    for top in ("etc", "usr", "var"):
        upper, scratch = os.path.join(layers, top), os.path.join(layers, top + ".work")
        os.makedirs(upper)
        os.makedirs(scratch)
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        f"lowerdir=/{top},upperdir={upper},workdir={scratch}", f"/{top}"],
                       check=True)
    log("throwaway root: private mount and network namespaces, overlays over /etc /usr /var")


def install_package(deb, fresh=True):
    """The non-interactive install, answered by the sysop's guide's preseeded
    lines; then the layout (of a new station, when `fresh`)."""
    script = readme_block("debconf-set-selections")
    run(f"cd '{os.path.dirname(deb)}' && {script}", timeout=300)
    log("installed non-interactively from the sysop's guide's preseeded answers")
    check_layout(fresh)


def check_layout(fresh=True):
    check(shutil.which("orvane-fbb") is None, "orvane-fbb is on the PATH")
    expected = {STATION: ("root", "qsl", 0o2775), SPOOL: ("qsl-server", "qsl-server", 0o755),
                f"{STATION}/KASTRYN.LCK": ("root", "qsl", 0o660)}
    if fresh:  # a station kept from before is the operators'
        expected[f"{STATION}/ORVANE.DAT"] = ("root", "qsl", 0o664)
        expected[f"{STATION}/KASTRYN.TXT"] = ("root", "qsl", 0o664)
    for path, want in expected.items():
        check(owner(path) == want, f"{path} is {owner(path)}, not {want}")
    if fresh:
        check(os.path.getsize(f"{STATION}/ORVANE.DAT") == 0, "the new database is not empty")
        check(open(f"{STATION}/KASTRYN.TXT", "rb").read()
              == open(f"{SHARE}/KASTRYN.TXT", "rb").read(),
              "the station's KASTRYN.TXT is not the English one")
    check(os.path.exists(f"{SHARE}/fr/KASTRYN.TXT"), "no French interface texts")
    link = f"{SPOOL}/ORVANE.CNF"
    check(os.path.islink(link) and os.readlink(link) == f"{CONF_DIR}/ORVANE.CNF"
          and os.lstat(link).st_uid == 0, f"{link} is no root-owned link to ORVANE.CNF")
    server = pwd.getpwnam("qsl-server")
    check(server.pw_shell in ("/usr/sbin/nologin", "/bin/false") and server.pw_uid < 1000,
          f"qsl-server is no system user without login: {server}")
    check("qsl-server" not in grp.getgrnam("qsl").gr_mem, "qsl-server is in the operators' group")
    # bulletin.conf is a conffile; ORVANE.CNF, which the postinst writes,
    # is generated configuration that ucf keeps.
    conffiles = run("dpkg-query -W -f '${Conffiles}' qsl-bureau").stdout
    check(f"{CONF_DIR}/bulletin.conf " in conffiles and "ORVANE.CNF" not in conffiles,
          f"conffiles: {conffiles}")
    check(re.search(rf"^qsl-bureau\s+{CONF_DIR}/ORVANE.CNF$", open("/var/lib/ucf/registry").read(),
                    re.M), "ORVANE.CNF is not registered with ucf")
    check(owner(f"{CONF_DIR}/ORVANE.CNF") == ("root", "root", 0o644),
          f"ORVANE.CNF is {owner(f'{CONF_DIR}/ORVANE.CNF')}")
    sdir = server_directory()
    check(os.path.realpath(f"{sdir}/qsl") == "/usr/libexec/qsl-bureau/orvane-fbb",
          f"{sdir}/qsl does not lead to orvane-fbb")
    # The bureau's systemd units are installed, and left for the sysop to
    # enable.
    units = [os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, "board", "*.service"))
             + glob.glob(os.path.join(SOURCE, "board", "*.timer"))]
    for unit in units:
        check(os.path.isfile(f"/lib/systemd/system/{unit}"), f"unit {unit} not installed")
    enabled = glob.glob("/etc/systemd/system/*.wants/orvane-*")
    check(not enabled, f"units enabled by the package: {enabled}")
    check(os.path.islink(BOARD_WANTED), "the board's unit is not enabled")
    result = run(f"systemd-analyze verify {BOARD_UNIT}", ok=False)
    check(result.returncode == 0 and not result.stderr.strip(),
          f"systemd-analyze verify {BOARD_UNIT}: {result.stdout}{result.stderr}")
    version = run("orvane -T").stdout
    check(version.startswith("ORVANE V1.2 "), f"orvane -T: {version!r}")
    # Every user command answers --help and --version, and writes nothing.
    empty = tempfile.mkdtemp(dir="/var/tmp")
    commands = [p for p in run("dpkg -L qsl-bureau").stdout.split()
                if p.startswith(("/usr/bin/", "/usr/sbin/"))]
    check(len(commands) >= 2, f"commands: {commands}")
    for command in commands:
        for option in ("--help", "--version"):
            result = run(f"{command} {option}", cwd=empty)
            check(result.stdout.strip(), f"{command} {option} printed nothing")
        check(len(run(f"{command} --version", cwd=empty).stdout.splitlines()) == 1,
              f"{command} --version is not one line")
    check(os.listdir(empty) == [], f"--help or --version wrote {os.listdir(empty)}")
    # The documents the man pages send the reader to are there, by the
    # names the package installs them under.
    pages = [p for p in run("dpkg -L qsl-bureau").stdout.split() if p.startswith("/usr/share/man/")]
    named = {path for page in pages if page.endswith(".gz")
             for path in re.findall(r"/usr/share/doc/qsl-bureau/[\w.-]*\w",
                                    run(f"zcat {page}").stdout)}
    missing = sorted(path for path in named if not os.path.isfile(path))
    check(named and not missing, f"the man pages name documents not installed: {missing}")
    log(f"layout: {STATION} root:qsl 2775 with an empty ORVANE.DAT, {SPOOL} qsl-server 0755, "
        f"{sdir}/qsl, {CONF_DIR}/ORVANE.CNF kept by ucf, the board's unit enabled")


def shell_blocks(source=None):
    """The shell blocks of the README and of the guides in docs/, as the
    sysop copies them."""
    source = source or SOURCE
    paths = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    text = "\n".join(open(path).read() for path in paths)
    return re.findall(r"```sh\n(.*?)```", text, re.S)


def readme_command(word):
    """The documents' shell line that holds `word`, as the sysop copies it."""
    lines = [line for block in shell_blocks() for line in block.splitlines() if word in line]
    check(len(lines) == 1, f"not one documented command with {word}: {lines}")
    return lines[0]


def server_directory():
    multiarch = run("dpkg-architecture -qDEB_HOST_MULTIARCH").stdout.strip()
    return f"/usr/lib/{multiarch}/fbb/server"


def readme_block(word):
    """The documents' shell block that holds `word`, as the sysop copies it."""
    blocks = [block for block in shell_blocks() if word in block]
    check(len(blocks) == 1, f"not one documented block with {word}: {blocks}")
    return blocks[0]


def operator_account():
    """The operator's own login, which the sysop has before the bureau."""
    if run(f"getent passwd {OPERATOR}", ok=False).returncode != 0:
        run(f"adduser --disabled-password --gecos '' --quiet {OPERATOR}")


def sysop_steps():
    """What is left after the preseeded install: the operator let in."""
    operator_account()
    run(readme_command(f"adduser {OPERATOR} qsl"))
    log("sysop's step done: the operator in group qsl")


def ask_and_read(board, call, calls_line):
    """A station's one telnet session: the request, then the reply read
    back when the board has it; (the reply's sender, subject, body)."""
    before = {m[0] for m in board.messages()}
    station = Telnet(PORT, call)
    station.send_private("QSL", "QSL cards?", ["Any cards for these?", calls_line])
    deadline = time.monotonic() + 60
    while True:
        replies = [m for m in board.messages() if m[0] not in before and m[4] == call]
        if replies:
            subject, body = station.read(replies[0][0])
            station.bye()
            return replies[0][3], subject, body
        check(time.monotonic() < deadline, f"{call}: no reply within 60 s:\n{board.log_tail()}")
        time.sleep(0.2)


def sysop_installs(deb, work, answers, board, left_over=True):
    """The sysop's typed commands, from the package to the first reply read
    over telnet: `apt install` with its questions answered on the terminal,
    the operator let in, the telnet session. Counted and timed."""
    # In the source tree, where the README's line starts.
    terminal = Terminal(os.path.join(os.path.dirname(deb), "qsl-bureau"),
                        dict(os.environ, DEBIAN_FRONTEND="readline"))
    started = time.monotonic()
    try:
        output, status = terminal.command(readme_command("apt install ./"), answers)
        check(status == 0, f"apt install: status {status}\n{output[-3000:]}")
        check("left to do" not in output, f"steps named when none is left:\n{output[-2000:]}")
        if left_over:
            check("no operator in the group qsl yet to record cards" in output
                  and "adduser USER qsl" in output,
                  f"the install does not name the operator's step:\n{output[-2000:]}")
        # What systemd does at the enable: start the board's unit.
        check(os.path.islink(BOARD_WANTED), "the install did not enable the board's unit")
        board.start()
        if left_over:
            # The README's line, also where the operator has no login yet.
            output, status = terminal.command(readme_command(f"adduser {OPERATOR} qsl"))
            check(status == 0 and OPERATOR in grp.getgrnam("qsl").gr_mem, f"adduser: {output}")
    finally:
        terminal.close()
    before = time.monotonic()
    sender, subject, body = ask_and_read(board, "G4XYZ", "= G4XYZ")
    terminal.commands.append(("telnet 127.0.0.1 6300", time.monotonic() - before, 0))
    seconds = time.monotonic() - started
    check(sender == OWN_CALL and body and body[-1].startswith("73 de"),
          f"the first reply: from {sender}, {subject!r} {body}")
    typed = [c[0] for c in terminal.commands]
    log(f"first reply read over telnet after {len(typed)} typed commands {typed}, "
        f"{seconds:.1f} s of machine time")
    check(len(typed) <= 3, f"more than 3 typed commands: {typed}")
    check(seconds < 30, f"{seconds:.1f} s from apt install to the first reply, not under 30 s")
    return body


# --- the operator at kastryn ------------------------------------------------------

class Kastryn:
    """kastryn run by the operator in the station directory, under tmux."""

    def __init__(self, work):
        self.home = os.path.join(work, "operator")
        os.makedirs(self.home, exist_ok=True)
        os.chown(self.home, pwd.getpwnam(OPERATOR).pw_uid, -1)
        self.socket = os.path.join(self.home, "tmux.sock")

    def tmux(self, *args, ok=True):
        command = " ".join(["tmux", "-S", self.socket, "-f", "/dev/null", *args])
        return run(f"TERM=xterm {command}", user=OPERATOR, ok=ok)

    def start(self):
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", STATION, "kastryn")
        self.wait_for(r"Record received cards")

    def screen(self):
        return self.tmux("capture-pane", "-p", ok=False).stdout

    def wait_for(self, pattern, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.screen(), re.M):
                return
            time.sleep(0.1)
        raise Failure(f"kastryn: no {pattern!r} on the screen:\n{self.screen()}")

    def keys(self, *keys):
        self.tmux("send-keys", *("'" + k + "'" for k in keys))

    def record(self, call, count, held):
        """Records cards; `held` callsigns are in the table afterwards."""
        self.keys("Enter")
        self.wait_for(r"Callsign on the card")
        self.keys(call, "Enter")
        self.wait_for(r"New count, or")
        self.keys(count, "Enter")
        self.wait_for(rf"Callsigns held: {held} / ")

    def leave(self):
        self.keys("Escape")
        deadline = time.monotonic() + 20
        while self.tmux("has-session", ok=False).returncode == 0:
            check(time.monotonic() < deadline, f"kastryn did not end:\n{self.screen()}")
            time.sleep(0.1)

    def stop_server(self):
        if os.path.exists(self.socket):
            self.tmux("kill-server", ok=False)


# --- requests over telnet -------------------------------------------------------------

class Station:
    """The board and the stations that ask it."""

    def __init__(self, work, xfbbd):
        # The board as its installed unit runs it.
        self.board = UnitBoard(work, xfbbd, PORT, BOARD_UNIT)
        self.board.data = FBB_DATA
        self.board.conf = FBB_CONF
        self.work = work
        self.answered = 0
        self.references = 0

    def expected_reply(self, sender, title, body):
        """What orvane composes for the same request on a copy of the station."""
        self.references += 1
        reference = os.path.join(self.work, f"reference{self.references}")
        os.makedirs(reference)
        config = open(f"{CONF_DIR}/ORVANE.CNF", "rb").read().replace(
            f"{STATION}/ORVANE.DAT".encode(), b"ORVANE.DAT")
        open(os.path.join(reference, "ORVANE.CNF"), "wb").write(config)
        database = f"{STATION}/ORVANE.DAT"
        if os.path.isfile(database):
            shutil.copy2(database, os.path.join(reference, "ORVANE.DAT"))
        request = (f"SP QSL < {sender}\n{title}\n" + "".join(line + "\r\n" for line in body)
                   + "\n/EX\n")
        open(os.path.join(reference, "REQUEST.TMP"), "wb").write(request.encode("cp437"))
        subprocess.run(["/usr/bin/orvane", "REQUEST.TMP"], cwd=reference, check=True, timeout=30)
        mail = open(os.path.join(reference, "MAIL.IN"), "rb").read().decode("cp437")
        return split_messages(mail)[-1]

    def ask(self, sender, calls_line, title="QSL cards?", reply_expected=True):
        body = ["Any cards for these?", calls_line]
        expected = self.expected_reply(sender, title, body) if reply_expected else None
        before = {m[0] for m in self.board.messages()}
        station = Telnet(PORT, sender)
        station.send_private("QSL", title, body)
        station.bye()
        log(f"request sent: SP QSL from {sender}, body line {calls_line!r}")
        return before, expected

    def new_messages(self, before, to, timeout=120):
        """Waits until the board has imported a message to `to`; the new ones."""
        deadline = time.monotonic() + timeout
        while True:
            new = [m for m in self.board.messages() if m[0] not in before]
            if any(m[4] == to for m in new):
                return new
            check(time.monotonic() < deadline, f"no message to {to} within {timeout} s; "
                  f"new: {new}\n{self.board.log_tail()}")
            check(self.board.process.poll() is None, f"the board ended:\n{self.board.log_tail()}")
            time.sleep(0.5)

    def read(self, call, number):
        station = Telnet(PORT, call)
        subject, body = station.read(number)
        station.bye()
        return subject, body

    def answered_as_expected(self, sender, before, expected):
        new = self.new_messages(before, sender)
        replies = [m for m in new if m[4] == sender]
        check(len(replies) == 1 and replies[0][3] == OWN_CALL,
              f"not one reply from {OWN_CALL} to {sender}: {new}")
        check(not any("SERVER ERROR" in m[5].upper() for m in new), f"server error: {new}")
        subject, body = self.read(sender, replies[0][0])
        check(subject == expected[1] and body == expected[2:-1],
              f"{sender}: the reply read back differs:\n{subject}\n" + "\n".join(body)
              + "\n--- expected ---\n" + "\n".join(expected[1:-1]))
        self.answered += 1
        log(f"reply read back by {sender} over telnet: message #{replies[0][0]}, "
            f"{len(body)} lines as orvane composes them")
        return body

    def check_report(self):
        lines = open(report_path(), "rb").read().decode("cp437").split("\r\n")
        requests = lines[1].rsplit(":", 1)[-1].strip()
        check(requests == str(self.answered),
              f"the report counts {requests!r} requests, not {self.answered}: {lines}")
        check(owner(report_path())[0] == "qsl-server", f"report owned by {owner(report_path())}")

    def check_nothing_forged(self):
        forged = [m for m in self.board.messages() if "Forged" in m[5] or m[4] == "G3ABC"]
        check(not forged, f"the board imported messages it did not compose: {forged}")


def count_line(body, call):
    return next((line for line in body if line.startswith(call + " ")), None)


# --- the cases --------------------------------------------------------------------------

def operator_keeps_the_database(station, kastryn):
    """A new station: the operator's first callsigns and a changed count
    reach ORVANE.DAT at once, through the station's write turn; each next
    reply shows them."""
    kastryn.start()
    kastryn.record("g3zzz", "1", 1)
    kastryn.record("f5abc", "3", 2)
    data = open(f"{STATION}/ORVANE.DAT", "rb").read()
    check(entries(data) == ["F5ABC;3      ", "G3ZZZ;1      "], f"ORVANE.DAT holds {data!r}")
    kastryn.leave()
    data = open(f"{STATION}/ORVANE.DAT", "rb").read()
    check(entries(data) == ["F5ABC;3      ", "G3ZZZ;1      "], f"ORVANE.DAT holds {data!r}")
    check(owner(f"{STATION}/ORVANE.DAT")[1:] == ("qsl", 0o664),
          f"kastryn's ORVANE.DAT is {owner(f'{STATION}/ORVANE.DAT')}")
    log("kastryn as the operator: two new callsigns written to ORVANE.DAT at once, sorted")

    before, expected = station.ask("G4XYZ", "= f5abc g3zzz ZZ9ZZZ")
    body = station.answered_as_expected("G4XYZ", before, expected)
    check(count_line(body, "F5ABC") and " 3 " in count_line(body, "F5ABC") + " ",
          f"F5ABC is not listed with 3: {body}")
    station.check_report()

    kastryn.start()
    kastryn.record("f5abc", "+2", 2)
    before, expected = station.ask("G4XYZ", "= F5ABC")
    body = station.answered_as_expected("G4XYZ", before, expected)
    check(" 5 " in (count_line(body, "F5ABC") or "") + " ",
          f"the changed count is not in the next reply: {body}")
    kastryn.leave()
    station.check_report()
    log("a count changed in a running kastryn is in the next reply")


def installed_unit(name):
    """User, WorkingDirectory and ExecStart of an installed systemd unit."""
    keys = {}
    for line in open(f"/lib/systemd/system/{name}"):
        key, _, value = line.strip().partition("=")
        if key in ("User", "WorkingDirectory", "ExecStart"):
            keys[key] = value
    return keys


def notices_from_the_spool(station, kastryn):
    """The daily notices as the installed unit runs them: a station that
    asked is told, once, of the card the operator recorded for it."""
    before, expected = station.ask("G3ZZZ", "= NOTICES-ON")
    body = station.answered_as_expected("G3ZZZ", before, expected)
    check(" 1 " in (count_line(body, "G3ZZZ") or "") + " ", f"G3ZZZ is not answered with 1: {body}")
    asked = f"{SPOOL}/NOTICES.DAT"
    check(owner(asked)[0] == "qsl-server" and b"G3ZZZ       1 " in open(asked, "rb").read(),
          f"{asked} ({owner(asked)}) does not remember G3ZZZ with 1")
    kastryn.start()
    kastryn.record("g3zzz", "+1", 2)
    kastryn.leave()

    unit = installed_unit("orvane-notices.service")
    check(unit.get("User") == "qsl-server" and unit.get("WorkingDirectory") == SPOOL,
          f"orvane-notices.service runs as {unit}")
    notice = run(unit["ExecStart"], user=unit["User"], cwd=unit["WorkingDirectory"]).stdout
    check(notice.startswith("orvane-notices: 1 notice sent"), f"orvane-notices: {notice!r}")
    log(f"{unit['ExecStart']} as {unit['User']} in {unit['WorkingDirectory']}: {notice.strip()}")
    # The board imports the notice with the reply to the next request.
    before = {m[0] for m in station.board.messages()}
    station.ask("M0TRG", "= M0TRG", reply_expected=False)
    station.answered += 1  # counted in the report like any other
    new = station.new_messages(before, "G3ZZZ")
    notices = [m for m in new if m[4] == "G3ZZZ"]
    check(len(notices) == 1 and notices[0][3] == OWN_CALL, f"not one notice to G3ZZZ: {new}")
    subject, body = station.read("G3ZZZ", notices[0][0])
    check(subject == f"QSL cards waiting at {OWN_CALL}" and " 2 " in (count_line(body, "G3ZZZ") or "") + " ",
          f"G3ZZZ's notice: {subject!r} {body}")
    again = run(unit["ExecStart"], user=unit["User"], cwd=unit["WorkingDirectory"]).stdout
    check(again.startswith("orvane-notices: 0 notices sent"), f"the second run: {again!r}")
    log(f"G3ZZZ read its notice of 2 cards over telnet (message #{notices[0][0]}); a second run sent none")


def backups_as_root(station):
    """The daily copy as the installed unit makes it, a day put back after
    the operator spoilt the database, and a link at the database's name
    neither copied nor written through."""
    timer = "/etc/systemd/system/timers.target.wants/qsl-bureau-backup.timer"
    check(os.path.islink(timer), "the install did not enable qsl-bureau-backup.timer")
    unit = installed_unit("qsl-bureau-backup.service")
    check("User" not in unit, f"qsl-bureau-backup.service runs as {unit}")
    database, asked = f"{STATION}/ORVANE.DAT", f"{SPOOL}/NOTICES.DAT"
    kept = open(database, "rb").read()
    day = time.strftime("%Y-%m-%d")
    run(unit["ExecStart"])
    copy, asked_copy = f"{BACKUPS}/ORVANE.DAT.{day}", f"{BACKUPS}/NOTICES.DAT.{day}"
    check(open(copy, "rb").read() == kept and owner(copy) == ("root", "qsl", 0o640),
          f"{copy} ({owner(copy)}) is no root's copy of the database")
    check(open(asked_copy, "rb").read() == open(asked, "rb").read() and owner(asked_copy)[0] == "root"
          and owner(asked_copy)[2] & 0o077 == 0, f"{asked_copy} ({owner(asked_copy)}) is no private copy")
    check(day in run("qsl-bureau-restore").stdout, "qsl-bureau-restore does not list today")
    log(f"{unit['ExecStart']} as root: {copy} root:qsl 0640, {asked_copy} {owner(asked_copy)}")

    # The operator spoils the database; the day put back answers again.
    run(f": > {database}", user=OPERATOR)
    spoilt = os.lstat(database)
    run(f"qsl-bureau-restore {day} ORVANE.DAT")
    restored = os.lstat(database)
    check(open(database, "rb").read() == kept and restored.st_ino != spoilt.st_ino
          and (restored.st_uid, restored.st_gid, restored.st_mode) == (spoilt.st_uid, spoilt.st_gid, spoilt.st_mode),
          f"the restored {database} is {owner(database)}: {open(database, 'rb').read()!r}")
    check(open(f"{BACKUPS}/ORVANE.DAT.before-restore", "rb").read() == b"", "the spoilt database was not kept")
    count = next(e for e in entries(kept) if e.startswith("F5ABC;")).split(";")[1].strip()
    before, expected = station.ask("G4XYZ", "= F5ABC")
    body = station.answered_as_expected("G4XYZ", before, expected)
    check(f" {count} " in (count_line(body, "F5ABC") or "") + " ", f"F5ABC is not answered with {count}: {body}")
    log(f"qsl-bureau-restore {day} ORVANE.DAT: the database back as {owner(database)}, F5ABC answered with {count}")

    # A link the operator leaves at the database's name: the copy and the
    # restore refuse it, and what it points to stays as it was.
    run(f"mv {database} {database}.saved && ln -s /etc/shadow {database}", user=OPERATOR)
    shadow = snapshot("/etc/shadow")
    made = run(unit["ExecStart"], ok=False)
    check(made.returncode == 1 and "ORVANE.DAT is a symbolic link: not copied" in made.stderr
          and open(copy, "rb").read() == kept, f"the backup through a link: {made.stderr}")
    put = run(f"qsl-bureau-restore {day} ORVANE.DAT", ok=False)
    check(put.returncode == 1 and "it cannot be kept, so it is not replaced" in put.stderr
          and os.path.islink(database), f"the restore over a link: {put.stderr}")
    check(snapshot("/etc/shadow") == shadow, "/etc/shadow changed")
    run(f"rm {database} && mv {database}.saved {database}", user=OPERATOR)
    log("a link at ORVANE.DAT: neither copied nor written through by the backup or the restore")


def operator_attacks(station, kastryn, work):
    # The operator's own files, on the file system of the station (so that
    # a hard link can be made).
    files = "/var/tmp/operator"
    os.makedirs(files)
    os.chown(files, pwd.getpwnam(OPERATOR).pw_uid, -1)
    own_file = os.path.join(files, "own.dat")
    run(f"printf 'K1ABC;5      ' > {own_file}", user=OPERATOR)
    secret_dir = os.path.join(work, "secret")
    os.makedirs(secret_dir, mode=0o755)
    secret = os.path.join(secret_dir, "secret.dat")
    with open(secret, "wb") as f:
        f.write(b"K1ABC;77     ")
    os.chmod(secret, 0o600)
    good = open(f"{STATION}/ORVANE.DAT", "rb").read()
    saved = os.path.join(files, "good.dat")
    run(f"cp {STATION}/ORVANE.DAT {saved}", user=OPERATOR)

    # 1. Nothing can be planted where the board side writes or reads.
    spool_before = listing(SPOOL)
    names = ["MAIL.IN", "MAIL.lck", "mail.lck", "ORVANE.SRV", ".ORVANE.SRV.ABCDEF", "ORVANE.CNF",
             os.path.basename(report_path()), "NOTICES.DAT"]
    places = [f"{SPOOL}/{n}" for n in names] + [f"{FBB_DATA}/l_serv0{i}.in" for i in range(1, 10)]
    for path in places:
        for how, command in (("symbolic link", f"ln -s {secret} {path}"),
                             ("hard link", f"ln {own_file} {path}"),
                             ("named pipe", f"mkfifo {path}"),
                             ("appended text", f"printf '{FORGED}' >> {path}")):
            result = run(command, user=OPERATOR, ok=False)
            check(result.returncode != 0, f"the operator could plant a {how} at {path}")
    check(listing(SPOOL) == spool_before, "the operator's attempts changed the spool directory")
    log(f"the operator can plant no link, hard link, pipe or text at any of {len(places)} names "
        "the board side opens in its spool and data directories")

    # 2. Forged messages written where the operator can write never reach
    #    the board: appended to the station's files, or an import file of
    #    the station directory.
    for name in ("KASTRYN.TXT", "ORVANE.DAT", "MAIL.IN", "mail.in"):
        run(f"printf '{FORGED}' >> {STATION}/{name}", user=OPERATOR)
    before, expected = station.ask("M0AAA", "= F5ABC")
    station.answered_as_expected("M0AAA", before, expected)
    station.check_nothing_forged()
    for name in ("MAIL.IN", "mail.in"):
        check(os.path.exists(f"{STATION}/{name}"), f"{STATION}/{name} was taken in")
        os.remove(f"{STATION}/{name}")
    restore = f"rm -f {STATION}/ORVANE.DAT && cp {saved} {STATION}/ORVANE.DAT"
    run(restore, user=OPERATOR)
    run(f"cp {SHARE}/KASTRYN.TXT {STATION}/KASTRYN.TXT", user=OPERATOR)
    log("text the operator appended to the station's files or wrote as an import file "
        "never reached the board as a message")

    # kastryn's language chosen again with dpkg-reconfigure, with the
    # operator's link to a root-only file at KASTRYN.TXT: the link is not
    # the shipped text, so it is left alone and nothing is written through.
    run(f"rm -f {STATION}/KASTRYN.TXT && ln -s {secret} {STATION}/KASTRYN.TXT", user=OPERATOR)
    reconfigure(OWN_CALL, "French")
    check(open(secret, "rb").read() == b"K1ABC;77     " and os.lstat(secret).st_mode & 0o777 == 0o600,
          "the French texts were written through the operator's link")
    check(os.readlink(f"{STATION}/KASTRYN.TXT") == secret, "the operator's link was replaced")
    run(f"rm -f {STATION}/KASTRYN.TXT && cp {SHARE}/KASTRYN.TXT {STATION}/KASTRYN.TXT", user=OPERATOR)
    log("dpkg-reconfigure left the operator's link at KASTRYN.TXT alone")

    # 3. Links and pipes at the database's name: read as qsl-server only,
    #    never written through.
    cases = [
        ("link to a file the operator cannot read", f"ln -s {secret} {STATION}/ORVANE.DAT",
         secret, "notice"),
        ("link to the operator's own file", f"ln -s {own_file} {STATION}/ORVANE.DAT",
         own_file, "reply"),
        ("hard link to the operator's own file", f"ln {own_file} {STATION}/ORVANE.DAT",
         own_file, "reply"),
        ("named pipe", f"mkfifo {STATION}/ORVANE.DAT", None, "notice"),
        # Answered as from a database not made yet; the board's lock is not
        # made, which would stop the board's imports for an hour.
        ("link to nothing at the board's lock", f"ln -s {SPOOL}/MAIL.lck {STATION}/ORVANE.DAT",
         None, "empty reply"),
    ]
    for name, plant, target, outcome in cases:
        run(f"rm -f {STATION}/ORVANE.DAT && {plant}", user=OPERATOR)
        target_before = snapshot(target) if target else None
        before, expected = station.ask("G4XYZ", "= K1ABC")
        if outcome == "reply":
            body = station.answered_as_expected("G4XYZ", before, expected)
            check(" 5 " in (count_line(body, "K1ABC") or "") + " ", f"{name}: {body}")
        elif outcome == "empty reply":
            body = station.answered_as_expected("G4XYZ", before, expected)
            check(" 0 " in (count_line(body, "K1ABC") or "") + " ", f"{name}: {body}")
        else:
            new = station.new_messages(before, "G4XYZ")
            notice = [m for m in new if m[4] == "G4XYZ"]
            subject, body = station.read("G4XYZ", notice[0][0])
            check(subject == "QSL server could not answer", f"{name}: {subject!r} {body}")
            for m in new:
                if m[4] != "QSL":
                    text = "\n".join(station.read(m[4], m[0])[1])
                    check("77" not in text, f"{name}: the secret count is in message {m}")
        if target:
            check(snapshot(target) == target_before, f"{name}: {target} was changed")
        check(not os.path.lexists(f"{SPOOL}/MAIL.lck"), f"{name}: {SPOOL}/MAIL.lck was left")
        if name == "named pipe":
            check(stat.S_ISFIFO(os.lstat(f"{STATION}/ORVANE.DAT").st_mode), "the pipe was replaced")
        log(f"database planted as a {name}: {outcome} sent, nothing written through")
    check(os.lstat(secret).st_uid == 0 and open(secret, "rb").read() == b"K1ABC;77     ",
          "the secret file changed")

    # 4. A request before ORVANE.DAT exists: answered, counted, and nothing
    #    left that kastryn cannot replace.
    run(f"rm -f {STATION}/ORVANE.DAT", user=OPERATOR)
    before, expected = station.ask("G4XYZ", "= F5ABC K1ABC")
    station.answered_as_expected("G4XYZ", before, expected)
    station.check_report()
    check(not os.path.lexists(f"{STATION}/ORVANE.DAT"), "answering created ORVANE.DAT")
    # KASTRYN.LCK is the operators' write turn, made by the package.
    check(sorted(set(os.listdir(STATION)) - {"KASTRYN.LCK"}) == ["KASTRYN.TXT"],
          f"the station holds {os.listdir(STATION)}")
    kastryn.start()
    kastryn.record("dl1abc", "4", 1)
    kastryn.leave()
    data = open(f"{STATION}/ORVANE.DAT", "rb").read()
    check(entries(data) == ["DL1ABC;4     "], f"kastryn's new database holds {data!r}")
    check(owner(f"{STATION}/ORVANE.DAT")[:2] == (OPERATOR, "qsl"),
          f"kastryn's new database is {owner(f'{STATION}/ORVANE.DAT')}")
    log("a request answered without ORVANE.DAT created nothing; kastryn then wrote it")
    run(restore, user=OPERATOR)
    check(open(f"{STATION}/ORVANE.DAT", "rb").read() == good, "the database was not restored")


CALLSIGN_PROMPT = r"Callsign of the QSL bureau: $"
LANGUAGE_PROMPT = r"kastryn: $"


def reconfigure(call, language, more=()):
    """dpkg-reconfigure qsl-bureau, answered on the terminal."""
    terminal = Terminal("/", dict(os.environ, DEBIAN_FRONTEND="readline"))
    try:
        output, status = terminal.command(
            "dpkg-reconfigure qsl-bureau",
            [(CALLSIGN_PROMPT, call), (LANGUAGE_PROMPT, language), *more])
    finally:
        terminal.close()
    check(status == 0, f"dpkg-reconfigure: status {status}\n{output[-3000:]}")
    return output


def new_callsign_and_language(station):
    """dpkg-reconfigure with a new callsign signs the next reply with it,
    and French puts the French texts at KASTRYN.TXT, as a new file."""
    english = os.lstat(f"{STATION}/KASTRYN.TXT")
    output = reconfigure("m0qsl", "French")
    check("left to do" not in output, f"steps named when none is left:\n{output[-2000:]}")
    text = f"{STATION}/KASTRYN.TXT"
    check(open(text, "rb").read() == open(f"{SHARE}/fr/KASTRYN.TXT", "rb").read()
          and owner(text) == ("root", "qsl", 0o664) and os.lstat(text).st_ino != english.st_ino,
          f"the French KASTRYN.TXT is {owner(text)}")
    # The board the install made has the bureau as its sysop, who gets the
    # server's failure notices: the new callsign is its sysop now.
    check(re.search(r"^sysop = M0QSL$", open(FBB_CONF).read(), re.M),
          "the made board's sysop did not follow the new callsign")
    global OWN_CALL
    own, OWN_CALL = OWN_CALL, "M0QSL"
    try:
        before, expected = station.ask("G4XYZ", "= F5ABC")
        body = station.answered_as_expected("G4XYZ", before, expected)
        check(body[-1] == "73 de M0QSL, QSL bureau", f"the reply is not signed M0QSL: {body}")
    finally:
        OWN_CALL = own
    reconfigure(OWN_CALL, "English")
    check(re.search(rf"^sysop = {OWN_CALL}$", open(FBB_CONF).read(), re.M),
          "the made board's sysop did not follow the callsign back")
    check(open(text, "rb").read() == open(f"{SHARE}/KASTRYN.TXT", "rb").read(),
          "English again did not bring the English texts back")
    before, expected = station.ask("G4XYZ", "= F5ABC")
    station.answered_as_expected("G4XYZ", before, expected)
    station.check_report()
    log("dpkg-reconfigure: the reply after a new callsign was signed with it; "
        "French and English texts put in place as new files")


def upgraded(deb, work, version):
    """The same package as a later version whose ORVANE.CNF template holds
    one more comment line: an upgrade that brings a new template."""
    tree = os.path.join(work, "repacked", "upgrade-" + version)
    os.makedirs(os.path.dirname(tree), exist_ok=True)
    run(f"dpkg-deb -R '{deb}' '{tree}'")
    run(f"sed -i 's/^Version: .*/Version: {version}/' '{tree}/DEBIAN/control'")
    template = f"{tree}{SHARE}/ORVANE.CNF"
    with open(template, "a") as f:
        f.write("# (version " + version + ")\n")
    run(f"cd '{tree}' && find . -path ./DEBIAN -prune -o -type f -printf '%P\\0' "
        "| xargs -0 md5sum > DEBIAN/md5sums")
    upgrade = os.path.join(work, "repacked", f"qsl-bureau_{version}_upgrade.deb")
    run(f"dpkg-deb -b '{tree}' '{upgrade}'")
    return upgrade


def sysop_edit_survives(station, deb, work):
    """The sysop's own edit in ORVANE.CNF stays through an upgrade that
    brings a new template, and through a new callsign."""
    config = f"{CONF_DIR}/ORVANE.CNF"
    edited = open(config).read().replace("Good day from the QSL bureau of",
                                         "Hello from the card bureau of")
    open(config, "w").write(edited)
    later = run(f"dpkg-deb -f '{deb}' Version").stdout.strip() + "+upgrade1"
    result = run(f"DEBIAN_FRONTEND=noninteractive dpkg -i '{upgraded(deb, work, later)}'")
    check(open(config).read() == edited, "the upgrade changed the sysop's ORVANE.CNF")
    check(os.path.exists(config + ".ucf-dist"), f"the new template is not beside it: {result.stdout}")
    before, expected = station.ask("G4XYZ", "= F5ABC")
    body = station.answered_as_expected("G4XYZ", before, expected)
    check(f"Hello from the card bureau of {OWN_CALL}." in body, f"the sysop's line is not in {body}")
    # A new callsign, then the old one again: the edit stays, the callsign
    # changes in it; ucf asks about the sysop's file, which is kept.
    keep = (r"What do you want to do about modified configuration file ORVANE.CNF\? $", "2")
    reconfigure("M0QSL", "English", [keep])
    check("Hello from the card bureau of M0QSL." in open(config).read(),
          f"a new callsign lost the sysop's edit:\n{open(config).read()}")
    reconfigure(OWN_CALL, "English", [keep])
    check(open(config).read() == edited, "the callsign back did not give the sysop's file back")
    log("the sysop's edit in ORVANE.CNF stayed through an upgrade with a new template "
        "and through dpkg-reconfigure with a new callsign")


def reinstall(station, deb):
    """Installing the package again (an upgrade) keeps the operators'
    database, the sysop's configuration and the owners and modes."""
    database = snapshot(f"{STATION}/ORVANE.DAT")
    config = open(f"{CONF_DIR}/ORVANE.CNF", "rb").read()
    run(f"dpkg -i '{deb}'")
    check(snapshot(f"{STATION}/ORVANE.DAT") == database, "reinstalling changed ORVANE.DAT")
    check(open(f"{CONF_DIR}/ORVANE.CNF", "rb").read() == config, "reinstalling changed ORVANE.CNF")
    check(owner(STATION) == ("root", "qsl", 0o2775) and
          owner(SPOOL) == ("qsl-server", "qsl-server", 0o755), "reinstalling changed the owners")
    before, expected = station.ask("G4XYZ", "= F5ABC")
    station.answered_as_expected("G4XYZ", before, expected)
    station.check_report()
    log("installed again: database, configuration and owners kept; requests answered")


def failed_server(station):
    """The station directory made unusable: the station that asked and the
    sysop are told, through the board."""
    os.chmod(STATION, 0o700)
    try:
        before, _ = station.ask("G4XYZ", "= F5ABC")
        new = station.new_messages(before, SYSOP)
    finally:
        os.chmod(STATION, 0o2775)
    reason = f"orvane-fbb: station directory {STATION}: Permission denied"
    to_sender = [m for m in new if m[4] == "G4XYZ"]
    to_sysop = [m for m in new if m[4] == SYSOP]
    check(len(to_sender) == 1 and len(to_sysop) == 1, f"not one notice each: {new}")
    check(not any("SERVER ERROR" in m[5].upper() for m in new), f"the board also reported: {new}")
    subject, body = station.read("G4XYZ", to_sender[0][0])
    check(subject == "QSL server could not answer" and body == [
        f"The QSL server of {OWN_CALL} could not answer your request.",
        "The sysop has been told; please ask again later."], f"the notice read: {subject} {body}")
    # The board speaks French to the sysop F6KQB (its langue.sys goes by
    # the prefix): the sysop's notice is read from the board's store.
    number = to_sysop[0][0]
    stored = open(f"{FBB_DATA}/mail/mail{number % 10}/m_{number:06d}.mes", "rb").read()
    lines = stored.decode("cp437").replace("\r", "").split("\n")
    check(to_sysop[0][5] == "QSL server failed"
          and lines[:2] == ["The QSL server could not answer a request from G4XYZ:", reason],
          f"the sysop's notice: {to_sysop[0]} {lines}")
    check(reason in station.board.log_tail(), f"the board's log lacks {reason!r}")
    log(f"failed server: G4XYZ read its notice over telnet, the sysop {SYSOP} has its own; "
        "the reason is the log's line")


def remove_and_purge(station, database, deb):
    sdir = server_directory()
    # The sysop enabled a timer; remove stops and disables it.
    run("systemctl enable orvane-notices.timer")
    check(glob.glob("/etc/systemd/system/timers.target.wants/orvane-notices.timer"),
          "the timer could not be enabled")
    # The sysop connected orvane-mail to Postfix; remove takes it out again.
    postfix = shutil.which("postconf") is not None
    if postfix:
        made_main = not os.path.exists("/etc/postfix/main.cf")  # a Postfix of no configuration
        if made_main:
            open("/etc/postfix/main.cf", "w").write("myhostname = bureau.example.org\n")
        conf = {name: open(f"/etc/postfix/{name}", "rb").read() for name in ("master.cf", "main.cf")}
        run("qsl-bureau-mail-connect --yes qsl@f6kqb.example.org")
        check(run("qsl-bureau-mail-connect --status", ok=False).returncode == 0
              and "qsl-bureau:" in run("postconf -h transport_maps").stdout, "orvane-mail is not connected")
    result = run("dpkg -r qsl-bureau")
    said = result.stderr + result.stdout
    check("server = QSL qsl QSL card requests" in said and "purge takes them out" in said,
          f"remove does not name the fbb.conf lines: {said}")
    if postfix:
        now = {name: open(f"/etc/postfix/{name}", "rb").read() for name in conf}
        check(now == conf, f"remove left orvane-mail in Postfix: {now}")
        if made_main:
            os.remove("/etc/postfix/main.cf")
    left = [n for n in os.listdir(sdir) if n.lower() == "qsl" or "orvane" in n]
    dangling = [n for n in os.listdir(sdir) if not os.path.exists(os.path.join(sdir, n))]
    check(not left and not dangling, f"left in {sdir}: {left} {dangling}")
    check(not os.path.lexists(f"{SPOOL}/ORVANE.CNF"), "the spool's ORVANE.CNF link stays")
    enabled = [p for p in glob.glob("/etc/systemd/system/*.wants/*")
               if "orvane" in p or "qsl-bureau" in p]
    check(not enabled, f"units still enabled after remove: {enabled}")
    check("begin of the qsl bureau" in open(FBB_CONF).read().lower(),
          "remove took the lines out of fbb.conf (purge does)")
    station.board.stop()  # what systemd does when the prerm stops the unit
    log(f"remove: nothing of the package in {sdir}; the timer and the board's unit disabled; "
        "the fbb.conf lines named")

    report = open(report_path(), "rb").read()
    # What the e-mail side keeps, as orvane-mail leaves it.
    mail_files = {f"{SPOOL}/MAILASK.DAT": b"F5ABC       3 12-23-2026 ON  john@example.org\r\n",
                  f"{SPOOL}/" + time.strftime("MAIL%m%y.RPT"): report}
    for path, data in mail_files.items():
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o600)
        os.chown(path, pwd.getpwnam("qsl-server").pw_uid, grp.getgrnam("qsl-server").gr_gid)
    result = run("dpkg -P qsl-bureau")
    said = result.stderr + result.stdout
    check("crontab" not in said, f"purge is noisy: {said}")
    check(run("getent passwd qsl-server", ok=False).returncode != 0, "qsl-server still exists")
    check(not os.path.exists(CONF_DIR), f"{CONF_DIR} stays after purge")
    check(open(f"{STATION}/ORVANE.DAT", "rb").read() == database, "purge changed the database")
    check(open(report_path(), "rb").read() == report and owner(report_path())[0] == "root",
          f"the report was not kept as root's: {owner(report_path())}")
    check(sorted(os.listdir(SPOOL)) == sorted([os.path.basename(report_path()), "NOTICES.DAT"]
                                              + [os.path.basename(p) for p in mail_files]),
          f"purge left {os.listdir(SPOOL)} in {SPOOL}")
    for path in [f"{SPOOL}/NOTICES.DAT"] + list(mail_files):
        check(owner(path)[0] == "root", f"{path} was not kept as root's: {owner(path)}")
    for path, data in mail_files.items():
        check(open(path, "rb").read() == data and owner(path)[2] == 0o600, f"purge changed {path}")
    check(STATION in result.stderr and SPOOL in result.stderr,
          f"purge does not say where the data stays: {result.stderr}")
    check(BACKUPS in result.stderr and os.listdir(BACKUPS), f"purge does not keep {BACKUPS}: {result.stderr}")
    conf = open(FBB_CONF).read()
    check("QSL bureau" not in conf and "server = QSL" not in conf and "/var/spool/qsl-bureau" not in conf,
          f"purge left the QSL server's lines in fbb.conf:\n{conf}")
    check("qsl-bureau" not in open("/var/lib/ucf/registry").read(), "ucf still knows ORVANE.CNF")
    check(not run("debconf-show qsl-bureau", ok=False).stdout.strip(), "debconf keeps the answers")
    log(f"purge: qsl-server, {CONF_DIR}, the fbb.conf lines, ucf's and debconf's records gone; "
        f"database in {STATION}, reports in {SPOOL} and the copies kept")


def existing_board_install(station, deb, work):
    """The board of the machine stays (fbb.conf in place): the install asks
    to connect it, and the first reply follows."""
    # The board imports from its own file, as a board set up before does.
    own_import = f"import = {FBB_DATA}/mail/mail.in"
    with open(FBB_CONF, "a") as f:
        f.write(own_import + "\n")
    before = open(FBB_CONF).read()
    answers = [(CALLSIGN_PROMPT, OWN_CALL),
               (r"\s+".join(map(re.escape, f"The board's own import line becomes a comment: {own_import}. "
                                          "What is put into that file".split()))
                + r"(.|\n)*Connect the QSL server to the board\? \[yes/no\] $", "yes")]
    sysop_installs(deb, work, answers, station.board, left_over=False)
    station.answered += 1
    # What the purge kept as root's is the board side's again.
    for name in ("NOTICES.DAT", "MAILASK.DAT", time.strftime("MAIL%m%y.RPT")):
        check(owner(f"{SPOOL}/{name}")[:2] == ("qsl-server", "qsl-server"),
              f"{name} is not given back to qsl-server: {owner(f'{SPOOL}/{name}')}")
    conf = open(FBB_CONF).read()
    check(conf.count("server = QSL qsl") == 1 and f"\n#(qsl-bureau) {own_import}\n" in conf,
          f"fbb.conf:\n{conf}")
    own_import_still_imported(station)
    # Never twice: the command again changes nothing.
    result = run("qsl-bureau-connect --yes")
    check("connected already" in result.stdout and open(FBB_CONF).read() == conf,
          f"qsl-bureau-connect again: {result.stdout}")
    # A set-up that stopped after fbb.conf was written (here: before the
    # watch on the board's own import file) is not taken for done: the
    # next try makes what is missing.
    dropin = "/etc/systemd/system/qsl-bureau-import.path.d/own-import.conf"
    os.remove(dropin)
    check(run("qsl-bureau-connect --status", ok=False).returncode == 1,
          "a set-up without its import watch counts as done")
    run("qsl-bureau-connect --yes --no-start")
    check(run("qsl-bureau-connect --status", ok=False).returncode == 0 and os.path.exists(dropin)
          and open(FBB_CONF).read() == conf, "the next try did not make the import watch")
    # Only with the sysop's yes: "n" on the terminal, or no terminal to ask
    # on, changes nothing.
    terminal = Terminal("/", os.environ)
    try:
        output, status = terminal.command("qsl-bureau-connect --remove",
                                          [(r"Take the QSL server out of the board\? \[y/N\] $", "n")])
    finally:
        terminal.close()
    check(status == 1 and "-server = QSL qsl QSL card requests" in output
          and open(FBB_CONF).read() == conf, f"the sysop's no: status {status}\n{output}")
    result = run("qsl-bureau-connect --remove", ok=False)
    check(result.returncode == 1 and open(FBB_CONF).read() == conf,
          f"without a terminal: {result.returncode} {result.stderr}")
    # Taken out and put back by the command, its change shown each time.
    result = run("qsl-bureau-connect --remove --yes")
    check("-server = QSL qsl QSL card requests" in result.stdout and open(FBB_CONF).read() == before,
          f"qsl-bureau-connect --remove: {result.stdout}\n{open(FBB_CONF).read()}")
    result = run("qsl-bureau-connect --yes --no-start")
    check("+server = QSL qsl QSL card requests" in result.stdout and open(FBB_CONF).read() == conf,
          f"qsl-bureau-connect: {result.stdout}\n{open(FBB_CONF).read()}")
    sysops_fbb_conf_kept(before, conf)
    before, expected = station.ask("G4XYZ", "= F5ABC")
    station.answered_as_expected("G4XYZ", before, expected)
    station.check_report()
    log("existing board connected by the install's question; the kept report counts on; "
        "qsl-bureau-connect connects once, and --remove takes the lines out again")


def own_import_still_imported(station):
    """While connected, what the sysop's own tools put into the board's own
    import file reaches the board: qsl-bureau-import.path watches it, and
    its service (run here as systemd runs it) moves it into MAIL.IN."""
    own = f"{FBB_DATA}/mail/mail.in"
    dropin = "/etc/systemd/system/qsl-bureau-import.path.d/own-import.conf"
    check(f"PathChanged={own}" in open(dropin).read().splitlines()
          and os.path.islink("/etc/systemd/system/paths.target.wants/qsl-bureau-import.path"),
          f"the board's own import file is not watched: {open(dropin).read()}")
    before = {m[0] for m in station.board.messages()}
    with open(own, "a") as f:
        f.write("SP G0SYS < F6KQB\nDisk check\nThe sysop's own script.\n/EX\n")
    unit = installed_unit("qsl-bureau-import.service")
    result = run(unit["ExecStart"])
    check(not os.path.exists(own) and "put into" in result.stderr, f"the relay: {result.stderr}")
    new = station.new_messages(before, "G0SYS", timeout=90)
    check([m[5] for m in new if m[4] == "G0SYS"] == ["Disk check"], f"imported: {new}")
    log("a message put into the board's own import file while connected was imported")


def sysops_fbb_conf_kept(before, conf):
    """qsl-bureau-connect changes only its own lines: an fbb.conf that is a
    link stays one (the file it names is changed), a sysop's line between
    the marks stays, and damaged marks change nothing."""
    real = os.path.join(os.path.dirname(FBB_CONF), "real.conf")
    os.rename(FBB_CONF, real)
    os.symlink("real.conf", FBB_CONF)
    run("qsl-bureau-connect --remove --yes --no-start")
    check(os.readlink(FBB_CONF) == "real.conf" and open(real).read() == before,
          f"--remove through the link: {os.path.islink(FBB_CONF)}\n{open(real).read()}")
    run("qsl-bureau-connect --yes --no-start")
    check(os.readlink(FBB_CONF) == "real.conf" and open(real).read() == conf,
          "connect through the link did not change the file it names")
    os.remove(FBB_CONF)
    os.rename(real, FBB_CONF)

    end = "# End of the QSL bureau's lines"
    open(FBB_CONF, "w").write(conf.replace(end, "fwdport = 6301\n" + end))
    result = run("qsl-bureau-connect --remove --yes --no-start")
    check(open(FBB_CONF).read() == before + "fwdport = 6301\n"
          and "kept the sysop's line" in result.stderr + result.stdout,
          f"the sysop's line between the marks: {result.stderr}\n{open(FBB_CONF).read()}")
    open(FBB_CONF, "w").write(conf.replace(end + "\n", ""))
    damaged = open(FBB_CONF).read()
    result = run("qsl-bureau-connect --remove --yes --no-start", ok=False)
    check(result.returncode == 1 and open(FBB_CONF).read() == damaged
          and "server = QSL qsl QSL card requests" in result.stderr,
          f"damaged marks: status {result.returncode}: {result.stderr}")
    open(FBB_CONF, "w").write(conf)
    log("fbb.conf as a link stays one; a sysop's line between the marks is kept; "
        "damaged marks change nothing and show the lines")


def board_comes_back(station):
    """The unit's restart rule: the board killed, and ended as at its
    housekeeping, is started again and answers."""
    for how, end in (("killed", lambda p: p.send_signal(signal.SIGKILL)),
                     ("ended by itself", lambda p: p.send_signal(signal.SIGTERM))):
        starts = station.board.starts
        ended = time.monotonic()
        end(station.board.process)
        station.board.wait_ready(starts=starts + 1)
        log(f"board {how}: serving again after {time.monotonic() - ended:.1f} s")
        before, expected = station.ask("G4XYZ", "= F5ABC")
        station.answered_as_expected("G4XYZ", before, expected)


def preseeded_install(station, deb):
    """Purged again, then installed non-interactively with the sysop's guide's
    preseeded answers: the board answers at once."""
    station.board.stop()
    run("dpkg -P qsl-bureau")
    install_package(deb, fresh=False)
    station.board.start()
    before, expected = station.ask("G4XYZ", "= F5ABC")
    station.answered_as_expected("G4XYZ", before, expected)
    log("the sysop's guide's preseeded install: the board answers")


def previous_release(deb, work):
    """The package as 1.2 shipped it, ORVANE.CNF a conffile: these files
    repacked with 1.2's maintainer scripts, kept beside this test."""
    tree = os.path.join(work, "repacked", "release-1.2")
    os.makedirs(os.path.dirname(tree), exist_ok=True)
    run(f"dpkg-deb -R '{deb}' '{tree}'")
    control = os.path.join(tree, "DEBIAN")
    for name in ("config", "templates", "preinst", "prerm", "postinst", "postrm"):
        if os.path.exists(os.path.join(control, name)):
            os.remove(os.path.join(control, name))
    for name in ("postinst", "postrm"):
        script = open(os.path.join(RELEASE_1_2, name)).read()
        with open(os.path.join(control, name), "w") as f:
            f.write(script.replace("#DEBHELPER#", ""))
        os.chmod(os.path.join(control, name), 0o755)
    os.makedirs(tree + CONF_DIR, exist_ok=True)
    shutil.copy(tree + SHARE + "/ORVANE.CNF", tree + CONF_DIR + "/ORVANE.CNF")
    with open(os.path.join(control, "conffiles"), "a") as f:
        f.write(f"{CONF_DIR}/ORVANE.CNF\n")
    run(f"sed -i 's/^Version: .*/Version: 1.2/' '{control}/control'")
    run(f"cd '{tree}' && find . -path ./DEBIAN -prune -o -type f -printf '%P\\0' "
        "| xargs -0 md5sum > DEBIAN/md5sums")
    old = os.path.join(work, "repacked", "qsl-bureau_1.2_release.deb")
    run(f"dpkg-deb -b '{tree}' '{old}'")
    return old


def upgrade_from_conffile(deb, work):
    """1.2 kept ORVANE.CNF as a conffile, which the sysop edited by hand:
    the upgrade takes the edited file over as it stands, ucf keeps it from
    then on, and the callsign in it is not asked for again."""
    run(f"dpkg -i '{previous_release(deb, work)}'")
    config = f"{CONF_DIR}/ORVANE.CNF"
    run(f"sed -i '/^#/!s/N0CALL/{OWN_CALL}/g; s/^Good day from/Hello from/' {config}")
    edited = open(config).read()
    result = run(f"cd '{os.path.dirname(deb)}' && DEBIAN_FRONTEND=noninteractive "
                 f"apt-get install -y ./{os.path.basename(deb)}")
    check(open(config).read() == edited, f"the upgrade changed the sysop's ORVANE.CNF:\n{result.stdout}")
    conffiles = run("dpkg-query -W -f '${Conffiles}' qsl-bureau").stdout
    check("ORVANE.CNF" not in conffiles, f"ORVANE.CNF is still a conffile: {conffiles}")
    check(not glob.glob(config + ".dpkg-*"), f"left beside it: {glob.glob(config + '.dpkg-*')}")
    check(re.search(rf"^qsl-bureau\s+{config}$", open("/var/lib/ucf/registry").read(), re.M),
          "ucf did not take ORVANE.CNF over")
    check(f"own-callsign: {OWN_CALL}" in run("debconf-show qsl-bureau").stdout
          and "N0CALL" not in result.stdout, f"the callsign is asked for again:\n{result.stdout}")
    run("dpkg -P qsl-bureau")
    log("upgrade from 1.2: the sysop's edited ORVANE.CNF taken over by ucf as it stood, "
        "no longer a conffile, its callsign not asked again")


def machine_paths():
    """Every path under /etc, /usr and /var, as the throwaway root shows them."""
    paths = set()
    for top in ("/etc", "/usr", "/var"):
        for directory, dirs, files in os.walk(top):
            paths.update(os.path.join(directory, name) for name in dirs + files)
    return paths


def ours_left(before):
    """What the package left in /etc, /usr and /var after purge, beyond
    the bureau's data and the board the sysop asked for."""
    kept = re.compile(r"^/(var/lib/qsl-bureau|var/spool/qsl-bureau|var/backups/qsl-bureau|"
                      r"etc/ax25/fbb/fbb\.conf$|etc/ax25/fbb/qsl-bureau|var/lib/ax25/fbb|"
                      r"var/log/|var/cache/|var/lib/dpkg/|var/lib/apt/|var/backups/[^/]*$|"
                      r"var/lib/ucf/(hashfile|registry)\.\d+$|var/tmp/|etc/systemd/system/(multi-user|timers|paths)\.target\.wants$|"
                      r"var/lib/systemd/deb-systemd-helper-(enabled|masked)(/[^/]*\.wants)?$|"
                      r"etc/[^/]*-$)")
    return sorted(p for p in machine_paths() - before if not kept.match(p))


def run_all(args, work):
    xfbbd = find_tool("xfbbd")
    tree, deb, changes = build_package(args.source, work)
    check_lintian(tree, changes)
    check_takes_cmake_install(tree, deb, work)
    overlay_machine(work)
    machine = machine_paths()
    station = Station(work, xfbbd)
    kastryn = None
    try:
        # A machine without a board: the install makes one.
        sysop_installs(deb, work, [(CALLSIGN_PROMPT, OWN_CALL.lower()),
                                   (r"Set up a packet board for the QSL server\? \[yes/no\] $", "yes"),
                                   (r"Callsign of the new board: $", BOARD_CALL.lower())],
                       station.board)
        station.answered += 1
        kastryn = Kastryn(work)
        check_layout()
        operator_keeps_the_database(station, kastryn)
        notices_from_the_spool(station, kastryn)
        backups_as_root(station)
        operator_attacks(station, kastryn, work)
        new_callsign_and_language(station)
        reinstall(station, deb)
        sysop_edit_survives(station, deb, work)
        failed_server(station)
        board_comes_back(station)
        station.check_nothing_forged()
        remove_and_purge(station, open(f"{STATION}/ORVANE.DAT", "rb").read(), deb)
        existing_board_install(station, deb, work)
        preseeded_install(station, deb)
        station.check_nothing_forged()
        station.board.stop()
        run("dpkg -P qsl-bureau")
        upgrade_from_conffile(deb, work)
        check(CONF_DIR not in open("/var/lib/ucf/hashfile").read()
              and "qsl-bureau" not in open("/var/lib/ucf/registry").read(), "ucf remembers ORVANE.CNF")
        left = ours_left(machine)
        check(not left, f"install, upgrade, remove and purge left: {left}")
        log("install, upgrade, remove, purge: nothing of the package left but the bureau's "
            "data and the board the sysop asked for")
    finally:
        if kastryn:
            kastryn.stop_server()
        station.board.stop()


def main(cases=None):
    """The whole package test: `cases(args, work)` (run_all by default) in a
    throwaway root of its own. Returns the exit status."""
    cases = cases or run_all
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--keep", action="store_true", help="keep the work tree")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    global SOURCE
    SOURCE = args.source

    tools = ["xfbbd", "unshare", "dpkg-buildpackage", "lintian", "runuser", "tmux", "adduser"]
    missing = [t for t in tools if find_tool(t) is None]
    if os.geteuid() != 0:
        missing.append("root (dpkg -i into a throwaway root)")
    if missing:
        text = "missing: " + ", ".join(missing)
        log(("FAILED: " if IN_CI else "skipped: ") + text)
        return 1 if IN_CI else SKIPPED

    return in_throwaway_root(args, "qslpkg.", cases, ("/var", "/usr", "/etc"),
                             "all package cases passed", "package test failed",
                             keep=args.keep)


def in_throwaway_root(args, prefix, cases, tops, passed_text, failed_text, keep=False):
    """Runs `cases(args, work)` in private namespaces, over the overlays
    the cases mount on `tops`, in a new work tree kept only when they
    failed (or `keep`). Returns the exit status."""
    if not args.in_namespace:
        reexec_in_private_namespaces()
    bring_loopback_up()
    work = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
    os.chmod(work, 0o755)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    passed = False
    try:
        cases(args, work)
        passed = True
    except Failure as failure:
        log(f"FAILED: {failure}")
    except Exception:
        log("FAILED:\n" + traceback.format_exc())
    finally:
        for top in tops:
            subprocess.run(["umount", "-l", top], stderr=subprocess.DEVNULL)
        subprocess.run(["umount", "-l", os.path.join(work, "layers")], stderr=subprocess.DEVNULL)
        if passed and not keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            log(f"work tree kept in {work}")
    log(passed_text if passed else failed_text)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
