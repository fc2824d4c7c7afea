#!/usr/bin/env python3
"""orvane behind a real LinFBB board.

Builds a throwaway board under /tmp, starts the real xfbbd in a private
network namespace with one telnet port on loopback, and lets stations log in
over telnet, send QSL requests with the board's SP command and read the
replies back. Each reply must be, line for line, what orvane composes for the
same request on a copy of the same station.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when the board
or unshare is missing).
"""

import argparse
import ctypes
import fcntl
import os
import pwd
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback

SKIPPED = 77
IN_CI = os.environ.get("CI", "").lower() in ("1", "true", "yes")
STARTED = time.monotonic()
TELNET_PORT = 6300
SERVER = "QSL"
DIRMES_RECORD = 222  # bytes per message record on 64-bit Linux


def log(text):
    print(f"[{time.monotonic() - STARTED:6.1f}s] {text}", flush=True)


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def find_tool(name):
    path = shutil.which(name)
    if path:
        return path
    for directory in ("/usr/sbin", "/sbin", "/usr/bin"):
        candidate = os.path.join(directory, name)
        if os.access(candidate, os.X_OK):
            return candidate
    return None


# --- private network namespace ---------------------------------------------

def reexec_in_network_namespace(argv, script=None):
    """Runs this script (or `script`) again inside `unshare -n` (as root) or
    `unshare -rn` (a user namespace for anyone else). Returns only when
    neither works."""
    unshare = find_tool("unshare")
    if unshare is None:
        return
    for flags in (["-n"], ["-r", "-n"]):
        probe = subprocess.run([unshare, *flags, "true"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            os.execv(unshare, [unshare, *flags, "--", sys.executable,
                               os.path.abspath(script or __file__), *argv, "--in-namespace"])


def bring_loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- station files ------------------------------------------------------------

def read_database(path):
    """ORVANE.DAT: 13-byte entries "CALL;count" padded with blanks."""
    counts = {}
    data = open(path, "rb").read()
    for start in range(0, len(data) - 12, 13):
        call, _, count = data[start:start + 13].decode("cp437").partition(";")
        try:
            counts[call] = int(count.strip() or "0")
        except ValueError:
            pass
    return counts


def own_call(config_path):
    """First value of ORVANE.CNF: the first line not beginning with "#"."""
    for line in open(config_path, "rb").read().decode("cp437").splitlines():
        if not line.startswith("#"):
            return line.upper()
    return ""


def find_name(directory, name):
    for entry in sorted(os.listdir(directory)):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def report_name():
    return time.strftime("QSL%m%y.RPT")


def split_messages(text):
    """Messages of an import file: lists of lines from "SP ..." to "/EX"."""
    messages, current = [], None
    for line in text.replace("\r\n", "\n").split("\n"):
        if current is None:
            if line.startswith("SP "):
                current = [line]
        else:
            current.append(line)
            if line == "/EX":
                messages.append(current)
                current = None
    return messages


# --- the board ----------------------------------------------------------------

class Board:
    def __init__(self, root, xfbbd, port):
        self.root = root
        self.xfbbd = xfbbd
        self.port = port
        self.data = os.path.join(root, "var")
        self.station = os.path.join(root, "station")
        self.conf = os.path.join(root, "fbb.conf")
        self.process = None
        self.env = dict(os.environ, FBBCONF=self.conf)

    def build(self, server_program, orvane, demo_station):
        root, data = self.root, self.data
        config = os.path.join(root, "etc")
        shutil.copytree("/etc/ax25/fbb", config)
        for directory in ("binmail", "mail", "fbbdos/yapp", "docs", "wp", "sat",
                          "log", "oldmail"):
            os.makedirs(os.path.join(data, directory), exist_ok=True)
        for digit in range(10):
            os.makedirs(os.path.join(data, "mail", f"mail{digit}"))
            os.makedirs(os.path.join(data, "binmail", f"mail{digit}"))
        with open(os.path.join(config, "protect.sys"), "w") as f:
            f.write(f"{data}/fbbdos/readonly\n")
        with open(os.path.join(config, "langue.sys"), "w") as f:
            f.write("# every station gets English\n1 1 1\n#\nENGLISH\n#\n")
        with open(os.path.join(config, "passwd.sys"), "w") as f:
            f.write("# loopback telnet users need no password\npassword\n127.0.0.1 +\n")
        with open(os.path.join(config, "port.sys"), "w") as f:
            f.write("# one telnet port on loopback\n"
                    "1 1\n"
                    f"1 9 127.0.0.1 {self.port}\n"
                    "0 0 0 0 0 0 0 0 00/01 ---- File-fwd.\n"
                    "1 4 1 0 250 2 1 10 00/60 TU Telnet\n")

        # The programs side by side, sdir holding the server: orvane-fbb
        # told to run orvane in the station directory here, as the board's
        # own user (the package's layout is tested by package_test.py).
        bin_dir = os.path.join(root, "bin")
        sdir = os.path.join(root, "sdir")
        os.makedirs(bin_dir)
        os.makedirs(sdir)
        os.symlink(os.path.abspath(orvane), os.path.join(bin_dir, "orvane"))
        shutil.copy(server_program, os.path.join(bin_dir, "orvane-fbb"))
        user = pwd.getpwuid(os.geteuid()).pw_name
        with open(os.path.join(sdir, "qsl"), "w") as f:
            f.write(f"#!/bin/sh\nexec '{bin_dir}/orvane-fbb' --spool '{self.station}' "
                    f"--user '{user}' --orvane '{bin_dir}/orvane' \"$@\"\n")
        os.chmod(os.path.join(sdir, "qsl"), 0o755)

        os.makedirs(self.station)
        copy_station(demo_station, self.station)

        with open(self.conf, "w") as f:
            f.write(f"""version = FBB7.0.11
callsign = GB7QSL.GBR.EU
ssid = 0
qraloc = IO91WM
city = Testtown
name = Sysop
sysop = G0SYS
server = {SERVER} qsl QSL card requests
data = {data}
config = {config}
messages = {data}/mail
compressed = {data}/binmail
fbbdos = *,*,{data}/fbbdos,*,*,*,*,*
yapp = {data}/fbbdos/yapp
docs = {data}/docs
sdir = {sdir}
import = {self.station}/MAIL.IN
askinfo = NO
housekeeping = 25
mask = 3584
logs = OK
test = NO
""")
        # The first pass creates the data files, asking (Y/N) for each.
        first = subprocess.run(f"yes Y | '{self.xfbbd}' -i -n", shell=True, cwd=root,
                               env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
        check(first.returncode == 2,
              f"xfbbd -i -n ended with {first.returncode}, not 2:\n"
              + first.stdout.decode(errors="replace")[-2000:])

    def start(self):
        libc = ctypes.CDLL(None, use_errno=True)

        def die_with_test():
            libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

        self.output = open(os.path.join(self.root, "xfbbd.log"), "wb")
        self.process = subprocess.Popen([self.xfbbd, "-n"], cwd=self.root, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT,
                                        preexec_fn=die_with_test)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            check(self.process.poll() is None,
                  f"xfbbd ended with {self.process.returncode}:\n{self.log_tail()}")
            if b"ready and running" in open(self.output.name, "rb").read():
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
                    return
                except OSError:
                    pass
            time.sleep(0.2)
        raise Failure(f"xfbbd not ready within 60 s:\n{self.log_tail()}")

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        log(f"board stopped (xfbbd pid {self.process.pid})")

    def log_tail(self):
        try:
            return open(os.path.join(self.root, "xfbbd.log"), "rb").read()[-3000:].decode(
                errors="replace")
        except OSError:
            return ""

    def messages(self):
        """The message index: (number, type, status, from, to, title)."""
        data = open(os.path.join(self.data, "dirmes.sys"), "rb").read()
        check(len(data) % DIRMES_RECORD == 0,
              f"dirmes.sys holds {len(data)} bytes, not whole {DIRMES_RECORD}-byte records")

        def text(record, start, size):
            return record[start:start + size].split(b"\0")[0].decode("cp437")

        found = []
        for start in range(DIRMES_RECORD, len(data), DIRMES_RECORD):
            r = data[start:start + DIRMES_RECORD]
            found.append((struct.unpack_from("<q", r, 2)[0], chr(r[0]), chr(r[1]),
                          text(r, 74, 7), text(r, 81, 7), text(r, 101, 61)))
        return found

    def leftover_requests(self):
        return sorted(name for name in os.listdir(self.data) if name.startswith("l_serv"))


def copy_station(source, target):
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if os.path.isfile(path):
            shutil.copy2(path, os.path.join(target, name))  # keeps the database date
    for name in ("MAIL.IN", "ORVANE.SRV"):
        found = find_name(target, name)
        if found:
            os.remove(found)
    for name in os.listdir(target):
        if re.fullmatch(r"(?i)qsl\d{4}\.rpt", name):
            os.remove(os.path.join(target, name))


# --- a station on telnet ------------------------------------------------------

class Telnet:
    """A user at a telnet client: waits for each prompt before typing."""

    def __init__(self, port, call):
        self.call = call
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        self.expect(b"Callsign :")
        self.send(call)
        self.expect_prompt()

    def send(self, line):
        self.socket.sendall(line.encode("cp437") + b"\r")

    def expect(self, marker, timeout=30):
        deadline = time.monotonic() + timeout
        while marker not in self.buffer:
            left = deadline - time.monotonic()
            check(left > 0, f"{self.call}: no {marker!r} within {timeout} s; "
                  f"last text: {self.buffer[-400:]!r}")
            self.socket.settimeout(left)
            try:
                chunk = self.socket.recv(4096)
            except socket.timeout:
                continue
            check(chunk, f"{self.call}: the board closed the connection; "
                  f"last text: {self.buffer[-400:]!r}")
            self.buffer += re.sub(rb"\xff[\xfb-\xfe].|\xff[\xf0-\xfa]", b"", chunk)
        text, _, self.buffer = self.buffer.partition(marker)
        return (text + marker).decode("cp437")

    def expect_prompt(self, timeout=30):
        return self.expect(b"(H for help) >", timeout)

    def send_private(self, to, title, body):
        self.send(f"SP {to}")
        self.expect(b"Enter the title")
        self.send(title)
        self.expect(b"Enter the text")
        for line in body:
            self.send(line)
        self.send("/EX")
        stored = self.expect_prompt()
        check("Mid:" in stored, f"{self.call}: message not stored: {stored!r}")

    def list_mine(self):
        self.send("LM")
        return self.expect_prompt()

    def read(self, number):
        """One message: (subject, body lines)."""
        self.send(f"R {number}")
        text = self.expect_prompt().replace("\r\n", "\n")
        subject = re.search(r"^Subject +: (.*)$", text, re.M)
        check(subject, f"{self.call}: no subject in message {number}: {text!r}")
        body = text[subject.end():]
        body = re.sub(r"^\n\n(\(This message has been read[^\n]*\n\n)?", "", body)
        end = body.find(f"\n         --- End of message#: {number} ")
        check(end >= 0, f"{self.call}: no end of message {number}: {text!r}")
        lines = body[:end].split("\n")
        return subject.group(1), lines[:-1]  # the board adds one empty line

    def bye(self):
        self.send("B")
        self.socket.settimeout(10)
        try:
            while self.socket.recv(4096):
                pass
        except OSError:
            pass
        self.socket.close()


# --- the cases ------------------------------------------------------------------

class Run:
    def __init__(self, board, orvane):
        self.board = board
        self.orvane = orvane
        self.reference = os.path.join(board.root, "reference")
        os.makedirs(self.reference)
        copy_station(board.station, self.reference)
        self.counts = read_database(find_name(board.station, "ORVANE.DAT"))
        self.own = own_call(find_name(board.station, "ORVANE.CNF"))
        self.requests = 0

    def expected_reply(self, sender, title, body):
        """What orvane composes for the request the board hands it: the
        message line and title ended by LF, the body by CR LF, then /EX."""
        request = f"SP {SERVER} < {sender}\n{title}\n" + "".join(
            line + "\r\n" for line in body) + "\n/EX\n"
        with open(os.path.join(self.reference, "REQUEST.TMP"), "wb") as f:
            f.write(request.encode("cp437"))
        subprocess.run([self.orvane, "REQUEST.TMP"], cwd=self.reference, check=True,
                       timeout=30)
        os.remove(os.path.join(self.reference, "REQUEST.TMP"))
        mail = open(find_name(self.reference, "MAIL.IN"), "rb").read().decode("cp437")
        return split_messages(mail)[-1]

    def send(self, sender, calls_line, title="QSL cards?"):
        before = {m[0] for m in self.board.messages()}
        station = Telnet(self.board.port, sender)
        station.send_private(SERVER, title, ["Hello, any cards for these?", calls_line])
        station.bye()
        self.requests += 1
        log(f"request sent: SP {SERVER} from {sender}, body line {calls_line!r}")
        return before, self.expected_reply(sender, title,
                                           ["Hello, any cards for these?", calls_line])

    def wait_for_reply(self, sender, before, others=()):
        """Bounded wait until the board has run the server and imported the
        reply; returns the board's new messages, less those of the stations
        in `others` (their requests and replies)."""
        deadline = time.monotonic() + 150
        while True:
            new = [m for m in self.board.messages() if m[0] not in before
                   and m[3] not in others and m[4] not in others]
            if any(m[4] == sender and m[3] == self.own[:6] for m in new):
                return new
            errors = [m for m in new if "SERVER ERROR" in m[5]]
            check(not errors, f"the board reported a server error: {errors}\n"
                  + self.board.log_tail())
            check(time.monotonic() < deadline,
                  f"no reply to {sender} within 150 s; new messages {new}\n"
                  + self.board.log_tail())
            time.sleep(0.5)

    def check_answered(self, sender, before, expected, others=()):
        new = self.wait_for_reply(sender, before, others)
        requests = [m for m in new if m[4] == SERVER]
        replies = [m for m in new if m[4] != SERVER]
        check(len(requests) == 1 and requests[0][2] == "K",
              f"the request is not the one killed message to {SERVER}: {new}")
        check(len(replies) == 1,
              f"the board stored other messages than the reply: {replies}")
        leftovers = self.board.leftover_requests()
        check(not leftovers, f"temporary request files left: {leftovers}")
        check(find_name(self.board.station, "ORVANE.SRV") is None,
              "ORVANE.SRV left in the station")
        log(f"server ran: request #{requests[0][0]} killed, reply #{replies[0][0]} "
            f"from {replies[0][3]} to {replies[0][4]} imported, temporary file gone")

        station = Telnet(self.board.port, sender)
        listing = station.list_mine()
        check(re.search(rf"^{replies[0][0]} +P", listing, re.M),
              f"{sender}: LM does not list the reply: {listing!r}")
        subject, body = station.read(replies[0][0])
        station.bye()
        check(subject == expected[1], f"{sender}: subject {subject!r}, "
              f"expected {expected[1]!r}")
        check(body == expected[2:-1], f"{sender}: the reply read back differs:\n"
              + "\n".join(body) + "\n--- expected ---\n" + "\n".join(expected[2:-1]))
        check(expected[0] == f"SP {sender} < {self.own}",
              f"reply addressed as {expected[0]!r}")
        log(f"reply read: {sender} read message #{replies[0][0]} over telnet, "
            f"{len(body)} lines as orvane composes them")
        return body

    def check_counts(self, sender, body, calls):
        """Each callsign asked about is listed with its count from ORVANE.DAT."""
        for call in calls:
            count = self.counts.get(call, 0)
            line = f"{call:<14}{count:>4} QSL" if len(call) < 14 else None
            check(line is None or line in body, f"{sender}: no line {line!r} in the reply")

    def check_report(self):
        ours = find_name(self.board.station, report_name())
        theirs = find_name(self.reference, report_name())
        check(ours is not None, f"no report file {report_name()} in the station")
        lines = open(ours, "rb").read().decode("cp437").split("\r\n")
        number = lines[1].split(":", 1)[-1].strip() if len(lines) > 1 else ""
        check(number == str(self.requests),
              f"report counts {number!r} requests, not {self.requests}: {lines}")
        check(open(ours, "rb").read() == open(theirs, "rb").read(),
              "the report file differs from orvane's own on the same requests")
        log(f"report {report_name()} counts {self.requests} request(s)")


def pick_calls(counts, sender, n):
    found = [c for c, k in sorted(counts.items()) if k > 0 and c != sender and " " not in c]
    return found[:n]


def run_cases(board, orvane):
    run = Run(board, orvane)
    calls = pick_calls(run.counts, "", 4)
    check(len(calls) >= 3, f"the demo database holds too few callsigns with cards: {calls}")
    log(f"station {run.own}: {len(run.counts)} callsigns in ORVANE.DAT")

    # 1. One request, with a callsign the database does not hold.
    sender = "G4XYZ"
    asked = [calls[0].lower(), calls[1], "ZZ9ZZZ"]
    before, expected = run.send(sender, "= " + " ".join(asked))
    body = run.check_answered(sender, before, expected)
    run.check_counts(sender, body, [sender] + [c.upper() for c in asked])
    run.check_report()

    # 2. "/EX" and "/AB" in the list must neither end nor discard the reply.
    sender = "G3ABC"
    before, expected = run.send(sender, f"= {calls[2]} /EX {calls[0]} /AB {calls[1]}")
    body = run.check_answered(sender, before, expected)
    run.check_counts(sender, body, [sender, calls[2], calls[0], calls[1]])
    check(not any(line.upper().startswith(("/EX", "/AB")) for line in body),
          f"{sender}: a reply line begins with /EX or /AB: {body}")
    run.check_report()

    # 3. Two requests one after the other, each answered to its own sender.
    first, second = "M0AAA", "G7BBB"
    before_first, expected_first = run.send(first, f"= {calls[3 % len(calls)]}")
    before_second, expected_second = run.send(second, f"= {calls[0]} {first}")
    run.check_answered(second, before_second, expected_second, others={first})
    run.check_answered(first, before_first, expected_first, others={second})
    run.check_report()

    check_stopped_run_holds_the_board_briefly(board, run, calls[0])


def login_wait(port, deadline):
    """Seconds from connecting until the board's "Callsign :" prompt."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        seen = b""
        while b"Callsign :" not in seen:
            check(time.monotonic() < deadline, "no login prompt while the server ran")
            connection.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                continue
            check(chunk, "the board closed a new connection")
            seen += chunk
    return time.monotonic() - started


def check_stopped_run_holds_the_board_briefly(board, run, call):
    """4. A run of orvane that never ends, whatever holds it up, holds the
    board only as long as orvane-fbb's own limit (half a second, not set
    here): a login right after the request is served within a second, and
    the station is told the server could not answer. The
    board itself takes about 0.3 s per request; 2 s leaves room for a
    loaded machine, while a limit of 30 s fails by far."""
    hang = os.path.join(board.root, "bin", "orvane-hangs")
    with open(hang, "w") as f:
        f.write("#!/bin/sh\nexec sleep 30\n")
    os.chmod(hang, 0o755)
    wrapper = os.path.join(board.root, "sdir", "qsl")
    text = open(wrapper).read()
    with open(wrapper, "w") as f:
        f.write(re.sub(r"--orvane '[^']*'", f"--orvane '{hang}'", text))

    sender = "G4HNG"
    before = {m[0] for m in board.messages()}
    station = Telnet(board.port, sender)
    station.send(f"SP {SERVER}")
    station.expect(b"Enter the title")
    station.send("QSL cards?")
    station.expect(b"Enter the text")
    station.send(f"= {call}")
    station.send("/EX")
    # The board answers the sender's /EX with its prompt only once the
    # server has ended: the time until then is the time the board stood
    # still. A login tried during it waits as long.
    sent = time.monotonic()
    time.sleep(0.1)
    waited = login_wait(board.port, sent + 40)
    station.expect_prompt(timeout=40)
    still = time.monotonic() - sent
    station.bye()
    log(f"a run that never ends: the board stood still {still:.2f} s, "
        f"a login meanwhile waited {waited:.2f} s")
    check(still < 2.0 and waited < 2.0,
          f"the board stood still {still:.2f} s, a login waited {waited:.2f} s")
    new = run.wait_for_reply(sender, before)
    notices = [m for m in new if m[4] == sender]
    check([m[5] for m in notices] == ["QSL server could not answer"],
          f"{sender} was not told the server could not answer: {notices}")
    with open(wrapper, "w") as f:
        f.write(text)


def run_board(cases, script=None, add_arguments=None):
    """The whole of a board test: parses the common arguments (and those
    that `add_arguments(parser)` adds), builds and starts a throwaway board
    in a private network namespace, calls `cases(board, args)` and stops the
    board. `script` is the test file that calls it (run again inside the
    namespace). Returns the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--server", required=True, help="the board's server program")
    parser.add_argument("--station", required=True, help="the demo station directory")
    parser.add_argument("--keep", action="store_true", help="keep the board's tree")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    if add_arguments:
        add_arguments(parser)
    args = parser.parse_args()
    for name in ("orvane", "server", "station"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    xfbbd = find_tool("xfbbd")
    missing = [name for name, path in (("xfbbd (Debian package fbb)", xfbbd),
                                       ("unshare", find_tool("unshare"))) if path is None]
    if missing or not os.path.isdir("/etc/ax25/fbb"):
        text = "missing: " + ", ".join(missing or ["/etc/ax25/fbb"])
        if IN_CI:
            log(f"FAILED: {text}")
            return 1
        log(f"skipped: {text}")
        return SKIPPED

    if not args.in_namespace:
        argv = [a for a in sys.argv[1:]]
        reexec_in_network_namespace(argv, script)
        port = free_loopback_port()
        log("no private network namespace here; the board listens on "
            f"127.0.0.1:{port} only")
    else:
        bring_loopback_up()
        port = TELNET_PORT

    root = tempfile.mkdtemp(prefix="fbb.", dir="/tmp")
    board = Board(root, xfbbd, port)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    passed = False
    try:
        board.build(args.server, args.orvane, args.station)
        board.start()
        log(f"board started: xfbbd pid {board.process.pid} in {root}, telnet on "
            f"127.0.0.1:{port}" + (" in a private network namespace"
                                   if args.in_namespace else ""))
        cases(board, args)
        passed = True
    except Failure as failure:
        log(f"FAILED: {failure}")
    except Exception:  # a broken step of the test itself: show where
        log("FAILED:\n" + traceback.format_exc())
    finally:
        board.stop()
        if passed and not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            log(f"board tree kept in {root}")
    log("all board cases passed" if passed else "board test failed")
    return 0 if passed else 1


def main():
    return run_board(lambda board, args: run_cases(board, args.orvane))


if __name__ == "__main__":
    sys.exit(main())
