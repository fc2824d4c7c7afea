#!/usr/bin/env python3
"""orvane-web behind real web servers, in a real browser.

Builds the .deb as the package test does and installs it with dpkg into a
throwaway root: private mount and network namespaces, overlays over the
machine's /etc, /usr and /var, and a /run of its own. There the bureau's
files are seeded as the board side and the operators leave them (the
database, this month's report written by a request the board handed over,
reports of earlier months, the station's callsign in ORVANE.CNF), the
shipped snippets are enabled with the sysop's guide's commands, and lighttpd, then
Apache with mod_fcgid, serve orvane-web on loopback port 80 as www-data.

Through each server: Debian's headless Chromium loads every page and the
DOM text is checked for the callsigns, counts and dates; screenshots 360
and 1280 pixels wide are taken and nothing may stick out of the viewport;
the lookup form is filled in and submitted with JavaScript off; a table of
bad requests gets the right status and its input back escaped, never
anything more. Through lighttpd, strace on orvane-web's processes shows
them open only the database, ORVANE.CNF, web.conf and the reports, for
reading; then 8 clients look up while kastryn rewrites the database and
while rewrites are cut short: every answer is the old count or the new
one.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when not root
or a tool is missing).
"""

import grp
import http.client
import json
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import IN_CI, SKIPPED, Failure, check, find_tool, log  # noqa: E402
import package_test  # noqa: E402
from package_test import build_package, overlay_machine, run  # noqa: E402
import devtools  # noqa: E402

STATION = "/var/lib/qsl-bureau"
SPOOL = "/var/spool/qsl-bureau"
CONF_DIR = "/etc/qsl-bureau"
DATABASE = f"{STATION}/ORVANE.DAT"
WEB_CONF = f"{CONF_DIR}/web.conf"
PROGRAM = "/usr/libexec/qsl-bureau/orvane-web"
OWN_CALL = "F6KQB"
OPERATOR = "op"
WEB_USER = "www-data"
HOST = "127.0.0.1"
PORT = 80
MOUNT = "/qsl"
SOURCE = None  # the source tree, from the command line
SHOTS = None  # where the screenshots go (kept with the work tree)

# The seeded database: callsign and count, and the day it was last written.
COUNTS = {"DL1ABC": 1, "F5ABC": 4, "F6XYZ": 3, "G3ZZZ": 0, "G4ABC": 12, "K1ABC": -2,
          "ON4LB": 7, "<U>": 2}
DATABASE_TIME = time.mktime((2026, 11, 15, 10, 0, 0, 0, 0, -1))


def months_ago(n):
    """Month and year `n` months before this one."""
    now = time.localtime()
    index = now.tm_year * 12 + now.tm_mon - 1 - n
    return index % 12 + 1, index // 12


def report_name(month, year, stem="QSL"):
    return f"{stem}{month:02d}{year % 100:02d}.RPT"


def month_key(ago):
    month, year = months_ago(ago)
    return f"{year:04d}-{month:02d}"


# Earlier months' reports: months ago -> requests, lookups, cards. The
# last lies beyond the 24 months the figures show; 2 months ago has none,
# 5 months ago is a month of zeros, 23 a five-digit month.
EARLIER_REPORTS = {1: (41, 97, 23), 5: (0, 0, 0), 23: (32767, 130, 61), 30: (77, 77, 77)}
# The e-mail requests' reports MAILmmyy.RPT, of the same shape.
MAIL_REPORTS = {0: (2, 4, 1), 1: (12, 30, 9), 6: (5, 5, 5)}
REQUEST_ADDRESS = "qsl@f6kqb.example.org"
# ORVANE.CNF's found text, as the shipped file has it for the bureau.
FOUND_TEXT = [f"Please send a stamped self-addressed envelope to {OWN_CALL}", "to collect your cards."]


def entry(call, count):
    return f"{call};{count}".ljust(13).encode("cp437")


def database_bytes(counts):
    return b"".join(sorted(entry(call, count) for call, count in counts.items()))


def as_user(user, command):
    return run(command, user=user, ok=False)


# --- the throwaway root ---------------------------------------------------------

def private_run():
    """A /run of the namespace's own, as the servers want for their pid
    files and sockets (what systemd-tmpfiles makes at boot)."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run"], check=True)
    os.makedirs("/run/lock", mode=0o1777)
    os.makedirs("/run/lighttpd", mode=0o750)
    shutil.chown("/run/lighttpd", WEB_USER, WEB_USER)


def install(deb):
    run(f"DEBIAN_FRONTEND=noninteractive dpkg -i '{deb}'")  # as a script installs it
    conffiles = run("dpkg-query -W -f '${Conffiles}' qsl-bureau").stdout
    for path in (WEB_CONF, "/etc/lighttpd/conf-available/50-qsl-bureau.conf",
                 "/etc/apache2/conf-available/qsl-bureau.conf"):
        check(f"{path} " in conffiles, f"{path} is not a conffile of the package: {conffiles}")
    enabled = [p for p in ("/etc/lighttpd/conf-enabled/50-qsl-bureau.conf",
                           "/etc/apache2/conf-enabled/qsl-bureau.conf") if os.path.lexists(p)]
    check(not enabled, f"the install enabled {enabled}")
    check(os.access(PROGRAM, os.X_OK) and shutil.which("orvane-web") is None,
          f"{PROGRAM} is missing, or orvane-web is on the PATH")
    log(f"dpkg -i: {PROGRAM}, {WEB_CONF} and both snippets as conffiles, none enabled")


def seed(work):
    """The station as the sysop, the operators and the board side leave it."""
    run(f"sed -i 's/N0CALL/{OWN_CALL}/g' {CONF_DIR}/ORVANE.CNF")
    run(f"adduser --disabled-password --gecos '' --quiet {OPERATOR} && adduser --quiet {OPERATOR} qsl")
    with open(DATABASE, "wb") as f:  # root:qsl 0664, as the package made it
        f.write(database_bytes(COUNTS))
    os.utime(DATABASE, (DATABASE_TIME, DATABASE_TIME))

    # This month's report, and the board side's private files, written by
    # a request that the board hands to its server program.
    board = os.path.join(work, "board")
    os.makedirs(board)
    with open(os.path.join(board, "fbb.conf"), "w") as f:
        f.write("callsign = GB7QSL.GBR.EU\nsysop = G0SYS\n")
    request = os.path.join(board, "l_serv01.in")
    with open(request, "wb") as f:
        f.write(b"SP QSL < G4XYZ\nAny cards?\n= F6XYZ G4ABC\r\n\n/EX\n")
    run(f"cd {board} && FBBCONF={board}/fbb.conf /usr/libexec/qsl-bureau/orvane-fbb {request}")
    month, year = months_ago(0)
    check(os.path.isfile(f"{SPOOL}/{report_name(month, year)}") and os.path.isfile(f"{SPOOL}/MAIL.IN"),
          f"the request left {os.listdir(SPOOL)} in {SPOOL}")

    server = pwd.getpwnam("qsl-server")
    reports = [(ago, figures, "QSL") for ago, figures in EARLIER_REPORTS.items()]
    reports += [(ago, figures, "MAIL") for ago, figures in MAIL_REPORTS.items()]
    for ago, (requests, lookups, cards), stem in reports:
        month, year = months_ago(ago)
        path = f"{SPOOL}/{report_name(month, year, stem)}"
        with open(path, "wb") as f:
            f.write(f"QSL bureau report, month {month:02d}\r\nRequests answered: {requests}\r\n"
                    f"Callsigns looked up: {lookups}\r\nCards reported: {cards}\r\n".encode())
        os.chown(path, server.pw_uid, server.pw_gid)
        os.chmod(path, 0o644)
    # The sysop gives the bureau's address for e-mail requests.
    with open(WEB_CONF, "a") as f:
        f.write(f"\nrequest-address = {REQUEST_ADDRESS}\n")
    log(f"seeded: {len(COUNTS)} callsigns in ORVANE.DAT, dated 11-15-2026; this month's report "
        f"from a request through orvane-fbb; {len(EARLIER_REPORTS)} earlier reports and "
        f"{len(MAIL_REPORTS)} of e-mail requests; request-address in web.conf")


def check_web_user_reads_only_its_files():
    """www-data can read what orvane-web reads, and nothing the board side
    keeps to itself."""
    month, year = months_ago(0)
    readable = [DATABASE, f"{CONF_DIR}/ORVANE.CNF", WEB_CONF, f"{SPOOL}/{report_name(month, year)}"]
    for path in readable:
        check(as_user(WEB_USER, f"cat '{path}' >/dev/null").returncode == 0,
              f"{WEB_USER} cannot read {path}")
    private = [f"{SPOOL}/{name}" for name in ("MAIL.IN", "NOTICES.DAT", "ORVANE.SRV")
               if os.path.exists(f"{SPOOL}/{name}")]
    check(f"{SPOOL}/MAIL.IN" in private, f"no MAIL.IN to try: {os.listdir(SPOOL)}")
    for path in private:
        check(as_user(WEB_USER, f"cat '{path}' >/dev/null").returncode != 0,
              f"{WEB_USER} can read the board side's private {path}")
    log(f"{WEB_USER} reads {len(readable)} files orvane-web needs and none of "
        + ", ".join(os.path.basename(p) for p in private))


# --- the web servers ---------------------------------------------------------------

def readme_commands(word):
    """The documents' shell lines that hold `word`, as the sysop copies them."""
    return [line for block in package_test.shell_blocks(SOURCE) for line in block.splitlines() if word in line]


def unit_command(unit, key, main_pid=None):
    """A command of an installed systemd unit (ExecStart, ExecReload, ...)
    with the unit's environment, as systemd would run it for the server
    that the test starts by hand."""
    lines = open(f"/lib/systemd/system/{unit}").read().splitlines()
    environment = " ".join(line.split("=", 1)[1] for line in lines if line.startswith("Environment="))
    commands = [line.split("=", 1)[1].strip() for line in lines if line.startswith(key + "=")]
    check(len(commands) == 1, f"{unit} has not one {key}: {commands}")
    return f"env {environment} " + commands[0].replace("$MAINPID", str(main_pid))


def enable(word, unit, main_pid=None):
    """The sysop's guide's line for a server, as the sysop types it; its reload
    is done by what the server's unit runs for `systemctl reload`."""
    lines = readme_commands(word)
    check(len(lines) == 1, f"not one documented command with {word}: {lines}")
    command, reload = re.fullmatch(r"(.*?)\s*&&\s*systemctl reload (\S+)", lines[0]).groups()
    check(f"{reload}.service" == unit, f"the guide reloads {reload}, not {unit}: {lines[0]}")
    run(command)
    run(unit_command(unit, "ExecReload", main_pid))
    return lines[0]


def wait_for(name, predicate, timeout=20):
    deadline = time.monotonic() + timeout
    while not predicate():
        check(time.monotonic() < deadline, f"{name} did not come up")
        time.sleep(0.1)


def answers(target, status=None):
    """Whether the server answers `target` (with `status`, when given)."""
    try:
        answer = fetch(target)
        return status is None or answer.status == status
    except OSError:
        return False


class Lighttpd:
    """Debian's lighttpd as its unit starts it; the snippet enabled while
    it runs."""
    name = "lighttpd"

    def start(self):
        self.process = subprocess.Popen(["lighttpd", "-D", "-f", "/etc/lighttpd/lighttpd.conf"],
                                        stdin=subprocess.DEVNULL)
        wait_for("lighttpd", lambda: answers("/") or self.process.poll() is not None)
        check(self.process.poll() is None and answers(url("/"), 404),
              "lighttpd did not start, or serves /qsl before the snippet is enabled")
        command = enable("lighty-enable-mod", "lighttpd.service", self.process.pid)
        wait_for("orvane-web under lighttpd", lambda: answers(url("/"), 200))
        log(f"lighttpd started (pid {self.process.pid}), then `{command}`: /qsl answers")

    def stop(self):
        if getattr(self, "process", None) and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)

    def log_tail(self):
        return tail("/var/log/lighttpd/error.log")


class Apache:
    """Debian's Apache as its unit starts it; mod_fcgid and the snippet
    enabled while it runs."""
    name = "apache2"

    def start(self):
        run(unit_command("apache2.service", "ExecStart"))
        self.started = True
        wait_for("apache2", lambda: answers("/"))
        check(answers(url("/"), 404), "Apache serves /qsl before the snippet is enabled")
        command = enable("a2enconf", "apache2.service")
        wait_for("orvane-web under Apache", lambda: answers(url("/"), 200))
        log(f"apache2 started, then `{command}`: /qsl answers")

    def stop(self):
        if getattr(self, "started", False):
            run(unit_command("apache2.service", "ExecStop"), ok=False)
            wait_for("the end of apache2", lambda: not os.path.exists("/run/apache2/apache2.pid"))
            self.started = False

    def log_tail(self):
        return tail("/var/log/apache2/error.log")


def tail(path):
    try:
        return open(path, errors="replace").read()[-3000:]
    except OSError as error:
        return str(error)


def web_processes():
    """The running orvane-web processes: pid and user name."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == PROGRAM:
                found[int(pid)] = pwd.getpwuid(os.stat(f"/proc/{pid}").st_uid).pw_name
        except OSError:
            pass
    return found


class FileTrace:
    """What the running orvane-web processes do to files while they
    answer, from strace attached to them."""

    CALLS = ("open,openat,openat2,creat,truncate,rename,renameat,renameat2,link,linkat,"
             "symlink,symlinkat,unlink,unlinkat,mkdir,mkdirat,rmdir,chmod,fchmodat,chown,fchownat")

    def __init__(self, work, pids):
        self.log = os.path.join(work, "orvane-web.strace")
        self.process = subprocess.Popen(
            ["strace", "-f", "-qq", "-e", f"trace={self.CALLS}", "-o", self.log]
            + [arg for pid in pids for arg in ("-p", str(pid))],
            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("strace on orvane-web", lambda: all(self.traced(pid) for pid in pids))

    @staticmethod
    def traced(pid):
        status = open(f"/proc/{pid}/status").read()
        return re.search(r"^TracerPid:\s*[1-9]", status, re.M) is not None

    def check_reads_only(self, server):
        """Every call was an open for reading of a file orvane-web may read."""
        self.process.send_signal(2)  # SIGINT: strace detaches and ends
        self.process.wait(timeout=30)
        report = re.compile(re.escape(SPOOL) + r"/(QSL|MAIL)\d{4}\.RPT")
        allowed = {DATABASE, f"{CONF_DIR}/ORVANE.CNF", WEB_CONF, SPOOL}
        opened = set()
        for line in open(self.log).read().splitlines():
            if re.match(r"\d+\s+(<\.\.\. \w+ resumed>|\+\+\+|---)", line):
                continue  # the end of a call shown before, a signal, an exit
            call = re.match(r"\d+\s+(\w+)\((?:AT_FDCWD, )?\"([^\"]*)\", ([A-Z_|]+)", line)
            check(call and call.group(1) in ("open", "openat") and "O_RDONLY" in call.group(3)
                  and not re.search(r"O_CREAT|O_TRUNC|O_WRONLY|O_RDWR", call.group(3)),
                  f"orvane-web did more than read: {line}")
            path = call.group(2)
            check(path in allowed or report.fullmatch(path), f"orvane-web opened {path}: {line}")
            opened.add(path if path in allowed else re.sub(r"\d{4}", "mmyy", os.path.basename(path)))
        check({DATABASE, "QSLmmyy.RPT", "MAILmmyy.RPT"} <= opened, f"no lookups or figures traced: {opened}")
        log(f"{server}: strace on orvane-web while it answered: it only opened, for reading, "
            + ", ".join(sorted(os.path.basename(p) for p in opened)))


# --- HTTP ---------------------------------------------------------------------------

class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # (name in lower case, value) pairs, in order
        self.body = body

    def header(self, name):
        values = [v for n, v in self.headers if n == name.lower()]
        return values[0] if values else None

    def type(self):
        return self.header("content-type") or ""

    def text(self):
        return self.body.decode("utf-8")

    def __repr__(self):
        return f"{self.status} {self.headers} {self.body[:300]!r}"


def fetch(target, method="GET", headers=None, body=None):
    connection = http.client.HTTPConnection(HOST, PORT, timeout=30)
    try:
        connection.request(method, target, body=body, headers=headers or {})
        answer = connection.getresponse()
        data = answer.read()
        return Response(answer.status, [(n.lower(), v) for n, v in answer.getheaders()], data)
    finally:
        connection.close()


def raw(request):
    """A request sent byte for byte as given; the answer as the server
    sends it, headers split at CR LF only."""
    with socket.create_connection((HOST, PORT), timeout=30) as s:
        s.sendall(request)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    headers = [(n.strip().lower().decode("latin-1"), v.strip().decode("latin-1"))
               for n, _, v in (line.partition(b":") for line in lines[1:])]
    return Response(status, headers, body)


def url(path="", query=""):
    return MOUNT + path + (("?" + query) if query else "")


# --- the pages in the browser -------------------------------------------------------

# What every page's layout must keep: nothing wider than the viewport, the
# page's own stylesheet applied (the Content-Security-Policy lets it in),
# no script of any kind, the controls of a form inside the first screen.
LAYOUT = """(() => {
  const root = document.documentElement;
  const inside = e => { const r = e.getBoundingClientRect();
    return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight && r.width > 0; };
  const sheets = [...document.styleSheets].filter(s => { try { return s.cssRules.length > 0; }
                                                        catch (e) { return false; } }).length;
  const controls = [...document.querySelectorAll('form input, form button')];
  return {scrollWidth: root.scrollWidth, width: innerWidth, sheets: sheets,
          scripts: document.querySelectorAll('script, [onload], [onerror], [onclick]').length,
          lang: root.lang, controls: controls.length, controlsInside: controls.filter(inside).length,
          inputWidth: controls.length ? controls[0].getBoundingClientRect().width : 0};
})()"""

VIEWPORTS = ((360, 740, True), (1280, 900, False))  # a phone, a desktop


ROWS = "[...document.querySelectorAll('tr, li')].map(e => e.innerText.replace(/\\s+/g, ' ').trim())"


def has_row(rows, call, count=None):
    """A table row or list item for `call` with `count` as its first
    number, or (count None) one that holds no digit after the callsign:
    nothing held."""
    for row in rows:
        if row.startswith(call + " "):
            number = re.search(r"-?\d+", row[len(call) + 1:])
            if (count is None and number is None) or (number and int(number.group()) == count):
                return True
    return False


def check_layout(page, name, width, form):
    layout = page.evaluate(LAYOUT)
    check(layout["scrollWidth"] <= width and layout["width"] == width,
          f"{name} at {width} px: the document is {layout['scrollWidth']} px wide: {layout}")
    check(layout["sheets"] == 1, f"{name}: the stylesheet was not applied: {layout}")
    check(layout["scripts"] == 0, f"{name}: the page holds script: {layout}")
    if form:
        check(layout["controls"] >= 2 and layout["controlsInside"] == layout["controls"]
              and layout["inputWidth"] >= 120,
              f"{name} at {width} px: the form's field and button are not both in view: {layout}")
    shot = page.screenshot()
    check(devtools.png_size(shot)[0] == width,
          f"{name} at {width} px: the screenshot is {devtools.png_size(shot)} px")
    path = os.path.join(SHOTS, f"{name}-{width}.png")
    with open(path, "wb") as f:
        f.write(shot)
    return layout


def browse(browser, server, report):
    """Every page at both widths: the texts the station reads, the layout."""
    month, year = months_ago(0)
    earlier = {f"{y:04d}-{m:02d}": figures for ago, figures in EARLIER_REPORTS.items()
               for m, y in [months_ago(ago)] if ago < 24}
    beyond = "%04d-%02d" % tuple(reversed(months_ago(30)))
    lookup = "call=f6xyz+G4ABC+zz9zzz&call=K1ABC"
    pages = [
        ("lookup-form", "/", "", True, lambda text, rows: None),
        ("lookup", "/", lookup, True, lambda text, rows: (
            check(has_row(rows, "F6XYZ", 3) and has_row(rows, "G4ABC", 12),
                  f"the lookup lacks F6XYZ 3 or G4ABC 12: {rows}"),
            check(has_row(rows, "ZZ9ZZZ") and has_row(rows, "K1ABC"),
                  f"no line without cards for ZZ9ZZZ and K1ABC (count -2): {rows}"))),
        ("waiting", "/waiting", "", False, lambda text, rows: (
            check(all(has_row(rows, call, n) for call, n in COUNTS.items() if n > 0),
                  f"the cards-waiting list lacks callsigns with cards: {rows}"),
            check(not any(call in text for call, n in COUNTS.items() if n <= 0),
                  f"the cards-waiting list holds callsigns without cards:\n{text}"))),
        ("figures", "/figures", "", False, lambda text, rows: (
            check(all(f"{key} " + " ".join(map(str, figures)) in rows for key, figures in earlier.items()),
                  f"the figures lack an earlier month's report {earlier}: {rows}"),
            check(f"{year:04d}-{month:02d} " + " ".join(map(str, report)) in rows
                  and not any(row.startswith(beyond) for row in rows),
                  f"the figures lack this month's {report} or show {beyond}: {rows}"),
            check(all(f"{month_key(ago)} " + " ".join(map(str, figures)) in rows
                      for ago, figures in MAIL_REPORTS.items())
                  and "Requests by packet" in text and "Requests by e-mail" in text,
                  f"the figures lack the e-mail requests {MAIL_REPORTS}: {rows}"))),
    ]
    for name, path, query, form, expect in pages:
        for width, height, mobile in VIEWPORTS:
            page = browser.page(width, height, mobile)
            page.load(f"http://{HOST}{url(path, query)}")
            text = page.text()
            check(OWN_CALL in text and "2026-11-15" in text,
                  f"{name}: the bureau's callsign or the database's date is missing:\n{text}")
            expect(text, page.evaluate(ROWS))
            check_layout(page, f"{server}-{name}", width, form)
            if name == "figures":
                chart = page.evaluate("(() => { const s = document.querySelector('svg');"
                                      " return s ? [s.getBoundingClientRect().right,"
                                      " s.textContent] : null; })()")
                check(chart and chart[0] <= width and "Requests" in chart[1],
                      f"figures at {width} px: no chart with its captions in view: {chart}")
                check_chart(page, width)
                check_tables_fit(page, f"figures at {width} px")
                tops = page.evaluate("[...document.querySelectorAll('.figures')].map(t =>"
                                     " Math.round(t.getBoundingClientRect().top))")
                check(len(tops) == 2 and (tops[0] == tops[1]) == (width >= 1280),
                      f"figures at {width} px: the packet and e-mail tables stand at {tops}: side by side "
                      "on a wide screen, one below the other on a phone")
            if name == "lookup":
                check_how_to_collect(page, width)
    log(f"{server}: {len(pages)} pages in Chromium at 360 and 1280 px: callsigns, counts, the "
        f"database's date and the months' figures in the DOM; nothing wider than the viewport; "
        f"screenshots in {SHOTS}")


# Every text of the chart as drawn: its box, and its size in pixels on the
# screen (the SVG's units scaled to its width).
CHART_TEXTS = """(() => {
  const svg = document.querySelector('svg.chart');
  const box = svg.getBoundingClientRect();
  const scale = box.width / svg.viewBox.baseVal.width;
  const texts = [...svg.querySelectorAll('text')].map(t => { const r = t.getBoundingClientRect();
    return {text: t.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom,
            px: parseFloat(getComputedStyle(t).fontSize) * scale}; });
  const titles = sel => [...svg.querySelectorAll(sel)].map(r => r.querySelector('title').textContent);
  return {box: {left: box.left, right: box.right, top: box.top, bottom: box.bottom}, texts,
          missing: titles('rect.missing'), packet: titles('rect.packet'), mail: titles('rect.mail'),
          legend: document.querySelector('figcaption.legend')?.innerText.replace(/\\s+/g, ' ').trim()};
})()"""


def check_chart(page, width):
    """Every label of the chart inside the chart and clear of the others,
    readable on a phone; a month without a report drawn as one, a month
    of zeros not; the e-mail requests' bars beside the packet ones."""
    chart = page.evaluate(CHART_TEXTS)
    box, texts = chart["box"], chart["texts"]
    outside = [t for t in texts if t["left"] < box["left"] - 0.5 or t["right"] > box["right"] + 0.5
               or t["top"] < box["top"] - 0.5 or t["bottom"] > box["bottom"] + 0.5]
    check(not outside, f"figures at {width} px: chart labels cut off at its edges: {outside} in {box}")
    overlapping = [(a["text"], b["text"]) for i, a in enumerate(texts) for b in texts[i + 1:]
                   if a["left"] < b["right"] - 0.5 and b["left"] < a["right"] - 0.5
                   and a["top"] < b["bottom"] - 0.5 and b["top"] < a["bottom"] - 0.5]
    check(not overlapping, f"figures at {width} px: chart labels on top of each other: {overlapping}")
    small = [(t["text"], round(t["px"], 1)) for t in texts if t["px"] < 11]
    check(not small, f"figures at {width} px: chart labels under 11 px: {small}")
    check("32767" in [t["text"] for t in texts], f"figures at {width} px: no scale of 32767: {texts}")
    no_packet, zeros = month_key(2), month_key(5)
    check(f"{no_packet}, by packet: no report" in chart["missing"]
          and not any(title.startswith(f"{zeros}, by packet") for title in chart["missing"] + chart["packet"]),
          f"figures at {width} px: {no_packet} (no report) is not drawn as such, or {zeros} (zeros) is: "
          f"{chart['missing']}")
    for ago, (requests, _, _) in MAIL_REPORTS.items():
        check(f"{month_key(ago)}, by e-mail: {requests}" in chart["mail"],
              f"figures at {width} px: no e-mail bar of {requests} for {month_key(ago)}: {chart['mail']}")
    check(chart["legend"] == "by packet by e-mail no report",
          f"figures at {width} px: the chart's key reads {chart['legend']!r}")
    return chart


def check_tables_fit(page, what):
    """Each table fits its box: nothing to scroll sideways to."""
    boxes = page.evaluate("[...document.querySelectorAll('.scroll')].map(d => [d.clientWidth, d.scrollWidth,"
                          " d.querySelector('caption')?.innerText])")
    check(boxes and all(scroll <= client for client, scroll, _ in boxes),
          f"{what}: a table wider than its box (box width, table width): {boxes}")
    return boxes


def check_how_to_collect(page, width):
    """ORVANE.CNF's found text and the e-mail address, as the station reads
    them below the counts."""
    found = page.evaluate("""(() => {
      const collect = document.querySelector('section.collect p');
      const mail = document.querySelector('section.by-mail a');
      return [collect ? collect.innerText : null, mail ? [mail.innerText, mail.getAttribute('href')] : null,
              mail ? mail.getBoundingClientRect().right : 0];
    })()""")
    check(found[0] and found[0].split("\n") == FOUND_TEXT,
          f"lookup at {width} px: how to collect the cards reads {found[0]!r}, not {FOUND_TEXT}")
    check(found[1] and found[1][0] == REQUEST_ADDRESS
          and found[1][1] == f"mailto:{REQUEST_ADDRESS}?body=%3D%20F6XYZ%20G4ABC%20ZZ9ZZZ%20K1ABC"
          and found[2] <= width,
          f"lookup at {width} px: the e-mail link is {found[1]}, its right edge at {found[2]}")


def tap(page, selector):
    """A tap in the middle of the element, without waiting for a page load
    (a link within the page loads none)."""
    quad = page.call("DOM.getBoxModel", nodeId=page.node(selector))["model"]["content"]
    x, y = sum(quad[0::2]) / 4, sum(quad[1::2]) / 4
    for kind in ("mousePressed", "mouseReleased"):
        page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)


def back_to_the_index(browser, server):
    """A long cards-waiting list on a phone: deep inside a section the way
    back to the index is on the screen, and a tap on it shows the index."""
    calls = {call: 1 + n % 9 for n, call in enumerate(generated_calls(900))}
    with open(DATABASE, "wb") as f:
        f.write(database_bytes(calls))
    try:
        page = browser.page(360, 740, mobile=True, scripts=False)
        page.load(f"http://{HOST}{url('/waiting')}")
        page.evaluate("document.getElementById('i-D').scrollIntoView()")
        page.evaluate("window.scrollBy(0, 900)")
        where = page.evaluate("""(() => {
          const back = [...document.querySelectorAll('.back a')].find(a => { const r = a.getBoundingClientRect();
            return r.top >= 0 && r.bottom <= innerHeight; });
          if (!back) return null;
          back.id = 'seen-back';
          return [back.closest('section').querySelector('h2').textContent, scrollY, document.body.scrollHeight];
        })()""")
        check(where and where[0] == "D", f"360 px, deep in section D of the list: no way back to the index "
              f"on the screen: {where}")
        shot = page.screenshot()
        with open(os.path.join(SHOTS, f"{server}-waiting-back-360.png"), "wb") as f:
            f.write(shot)
        tap(page, "#seen-back")
        deadline = time.monotonic() + 10
        while page.evaluate("location.hash") != "#index":
            check(time.monotonic() < deadline, f"the tap on the way back went to {page.url()}")
            time.sleep(0.05)
        top = page.evaluate("document.getElementById('index').getBoundingClientRect().top")
        check(abs(top) < 2, f"after the tap the index is at {top} px, not at the top of the screen")
    finally:
        with open(DATABASE, "wb") as f:  # the seeded database again
            f.write(database_bytes(COUNTS))
        os.utime(DATABASE, (DATABASE_TIME, DATABASE_TIME))
    log(f"{server}: 360 px, {len(calls)} callsigns waiting, {where[1]} px down a list of {where[2]}: "
        "the way back to the index is on the screen, and a tap on it shows the index")


def submit_form_without_javascript(browser, server):
    page = browser.page(360, 740, mobile=True, scripts=False)
    page.load(f"http://{HOST}{url('/')}")
    page.type_into("input[name=call]", "g4abc dl1abc")
    page.click("form button[type=submit]")
    address = page.url()
    check(re.search(r"/qsl/?\?call=g4abc(\+|%20)dl1abc$", address, re.I), f"the form went to {address}")
    rows = page.evaluate(ROWS)
    check(has_row(rows, "G4ABC", 12) and has_row(rows, "DL1ABC", 1),
          f"the submitted form's page lacks G4ABC 12 and DL1ABC 1: {rows}")
    field = page.evaluate("document.querySelector('input[name=call]').value")
    check(field.upper() == "G4ABC DL1ABC", f"the field holds {field!r} after the lookup")
    log(f"{server}: the form filled in and its button clicked with JavaScript off: {address}")


def markup_stays_text(browser, server):
    """Markup typed as callsigns shows as the text typed, in the page and in
    the field, and makes no element."""
    typed = "<script>alert(1)</script> \"><img src=x onerror=alert(2)> <U>"
    page = browser.page(1280, 900)
    page.load(f"http://{HOST}{url('/')}")
    page.type_into("input[name=call]", typed)
    page.click("form button[type=submit]")
    found = page.evaluate("[document.querySelectorAll('script, img, u, [onerror]').length,"
                          " document.querySelector('input[name=call]').value, " + ROWS + "]")
    check(found[0] == 0, f"typed markup made elements: {found}")
    check(found[1] == typed.upper(), f"the field holds {found[1]!r}, not {typed.upper()!r}")
    check(has_row(found[2], "<SCRIPT>ALERT(1)</SCRIPT>") and has_row(found[2], "<U>", 2),
          f"the typed callsigns are not shown as text:\n{found[2]}")
    log(f"{server}: markup typed into the form shows as text, in the table and in the field")


def grouped_by_prefix(browser, server):
    """The cards-waiting list: each callsign under the heading of its first
    character and of its prefix, and an index of links to the first."""
    page = browser.page(1280, 900)
    page.load(f"http://{HOST}{url('/waiting')}")
    found = page.evaluate("""(() => {
      let initial = null, prefix = null; const calls = [];
      for (const e of document.querySelectorAll('main h2, main h3, main li')) {
        if (e.tagName === 'H2') initial = e.textContent.trim();
        else if (e.tagName === 'H3') prefix = e.textContent.trim();
        else calls.push([e.textContent.trim().split(/\\s+/)[0], initial, prefix]);
      }
      const links = [...document.querySelectorAll('nav.index a')].map(a =>
        [a.textContent.trim(), !!document.getElementById(decodeURIComponent(a.hash.slice(1)))]);
      const backs = [...document.querySelectorAll('section.initial')].map(s =>
        s.querySelector('.back a')?.getAttribute('href'));
      return {calls, links, backs};
    })()""")
    calls = found["calls"]
    check(calls and all(initial == call[0] and prefix and call.startswith(prefix)
                        for call, initial, prefix in calls),
          f"callsigns not under their first character and prefix: {calls}")
    initials = sorted({call[0] for call, _, _ in calls})
    check(sorted(text for text, _ in found["links"]) == initials and all(ok for _, ok in found["links"]),
          f"the index does not link every first character {initials}: {found['links']}")
    check(found["backs"] and all(href == "#index" for href in found["backs"]),
          f"not every section leads back to the index: {found['backs']}")
    log(f"{server}: the cards-waiting list groups {len(calls)} callsigns by first character and "
        f"prefix, with an index of {len(initials)} links")


# --- HTTP: headers, revalidation, bad input ---------------------------------------------

CSP = "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"


def check_own_headers(response, what):
    """What every answer of orvane-web carries."""
    check(response.header("content-security-policy") == CSP,
          f"{what}: Content-Security-Policy {response.header('content-security-policy')!r}")
    check(response.header("x-content-type-options") == "nosniff", f"{what}: no nosniff: {response}")
    check("charset=utf-8" in (response.header("content-type") or ""),
          f"{what}: Content-Type {response.header('content-type')!r}")


def check_documents(server):
    """The machine-readable answers and the HTTP of a cached page."""
    json_answer = fetch(url("/", "call=F6XYZ+zz9zzz&call=G4ABC&format=json"))
    check(json_answer.status == 200 and json_answer.header("content-type").startswith("application/json"),
          f"the JSON lookup: {json_answer}")
    data = json.loads(json_answer.body)
    check(data.get("bureau") == OWN_CALL and data.get("database_date") == "2026-11-15"
          and [(c["call"], c["cards"]) for c in data["calls"]] == [("F6XYZ", 3), ("ZZ9ZZZ", 0), ("G4ABC", 12)],
          f"the JSON lookup holds {data}")
    csv = fetch(url("/waiting.csv"))
    lines = csv.text().split("\r\n")
    waiting = sorted(f"{call},{n}" for call, n in COUNTS.items() if n > 0 and call.isalnum())
    check(csv.status == 200 and csv.header("content-type").startswith("text/csv")
          and lines[0] == "callsign,cards" and lines[-1] == ""
          and [line for line in lines[1:-1] if line[0].isalnum()] == waiting,
          f"waiting.csv: {csv}")
    style = fetch(url("/style.css"))
    check(style.status == 200 and style.header("content-type").startswith("text/css") and style.body,
          f"style.css: {style}")
    for response, what in ((json_answer, "JSON"), (csv, "CSV"), (style, "style.css")):
        check_own_headers(response, what)

    # A browser's revalidation of a page it holds: 304 without a body, by
    # either validator; HEAD: the headers of GET and no body.
    page = fetch(url("/waiting"))
    etag, modified = page.header("etag"), page.header("last-modified")
    check(page.status == 200 and etag and modified and page.header("cache-control"),
          f"the page has no ETag, Last-Modified or Cache-Control: {page}")
    check(modified == time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(DATABASE_TIME))
          or "GMT" in modified, f"Last-Modified {modified!r}")
    for validator in ({"If-None-Match": etag}, {"If-Modified-Since": modified}):
        again = fetch(url("/waiting"), headers=validator)
        check(again.status == 304 and again.body == b"" and again.header("etag") == etag,
              f"revalidation with {validator}: {again}")
    head = fetch(url("/waiting"), method="HEAD")
    check(head.status == 200 and head.body == b""
          and head.header("content-length") in (None, page.header("content-length"))
          and head.header("etag") == etag, f"HEAD: {head}")
    check_own_headers(page, "the cards-waiting page")
    log(f"{server}: JSON lookup, waiting.csv and style.css as documented; revalidation by ETag "
        f"and by date gets 304; HEAD the headers alone")


MARKUP = "<script>alert(1)</script>"
ATTRIBUTE = "\"><img src=x onerror=alert(1)>"


def quoted(text):
    return "".join(c if c.isalnum() else "%%%02X" % ord(c) for c in text)


def bad_requests():
    """(what, request bytes, {status allowed: bytes its body must hold}).
    The bytes are looked for in orvane-web's own answers only: a server
    may answer some of these itself (lighttpd rejects control characters
    and long headers, and takes a "%" without hex digits for the
    character, as "%25"). Every answer is also checked for what must
    never be in it."""
    def get(target, headers=b""):
        return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + \
            b"Connection: close\r\n\r\n"

    def method(name, body=b"call=F6XYZ"):
        return (name.encode() + b" " + url("/").encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)

    thousand = [f"K{n // 26 % 10}{chr(65 + n % 26)}{chr(65 + n // 260)}" for n in range(1000)]
    too_big = {400: [], 414: [], 431: []}  # by orvane-web's limit or the server's
    escape = {400: [b"hexadecimal"]}
    control = {400: [b"control character"]}
    return [
        ("markup as a callsign", get(url("/", "call=" + quoted(MARKUP))),
         {200: [b"&lt;SCRIPT&gt;ALERT(1)&lt;/SCRIPT&gt;"]}),
        ("an attribute broken out of", get(url("/", "call=" + quoted(ATTRIBUTE))),
         {200: [b"&quot;&gt;&lt;IMG"]}),
        ("markup in the JSON lookup", get(url("/", "format=json&call=" + quoted(MARKUP))), {200: []}),
        ("markup as the format", get(url("/", "call=F6XYZ&format=" + quoted(MARKUP))),
         {400: [b"format"]}),
        ("markup as an unknown parameter",
         get(url("/", quoted(MARKUP) + "=" + quoted(ATTRIBUTE) + "&call=F6XYZ")), {200: [b"F6XYZ"]}),
        ("markup in the path", get(url("/" + quoted(MARKUP))), {404: []}),
        ("markup below the cards waiting", get(url("/waiting/" + quoted(MARKUP))), {404: []}),
        ("an unknown parameter", get(url("/", "utm_source=cluster&call=G4ABC")), {200: [b"G4ABC"]}),
        ("a 3 KB callsign", get(url("/", "call=" + "A" * 3000)), {400: [b"too long"]}),
        ("a 10 KB callsign", get(url("/", "call=" + "A" * 10240)), too_big),
        ("a 10 KB unknown parameter", get(url("/", "x=" + "A" * 10240 + "&call=F6XYZ")), too_big),
        ("1,000 callsigns", get(url("/", "call=" + "+".join(thousand))), {400: [b"too long"]}),
        ("1,000 call parameters", get(url("/", "&".join("call=" + c for c in thousand))), too_big),
        ("callsigns over 80 characters", get(url("/", "call=" + "+".join(["F6XYZ"] * 15))),
         {400: [b"80 characters"]}),
        ("a % without digits", get(url("/", "call=F6%ZZXYZ")), {**escape, 200: [b"F6%ZZXYZ"]}),
        ("a % at the end", get(url("/", "call=F6XYZ%")), {**escape, 200: [b"F6XYZ%"]}),
        ("a % with one digit", get(url("/", "call=F6XYZ%4")), {**escape, 200: [b"F6XYZ%4"]}),
        ("a bad escape in a name", get(url("/", "ca%GGll=F6XYZ")), {**escape, 200: []}),
        ("bad UTF-8", get(url("/", "call=F6%C3%28")), {400: [b"UTF-8"]}),
        ("a lone continuation byte", get(url("/", "call=%80F6XYZ")), {400: [b"UTF-8"]}),
        ("an overlong slash", get(url("/", "call=%C0%AFF6XYZ")), {400: [b"UTF-8"]}),
        ("a UTF-16 surrogate", get(url("/", "call=%ED%A0%80")), {400: [b"UTF-8"]}),
        ("an escaped NUL", get(url("/", "call=F6%00XYZ")), control),
        ("a NUL in the request line", get(url("/", "call=F6\0XYZ")), {400: []}),
        ("CR LF and a header in a parameter",
         get(url("/", "call=F6XYZ%0D%0ASet-Cookie:%20injected=1")), control),
        ("CR LF and a header in the path", get(url("/waiting%0D%0ASet-Cookie:%20injected=1")),
         {400: [], 404: []}),
        ("a bare CR in a header value",
         get(url("/"), b"X-Note: a\rSet-Cookie: injected=1\r\n"), {400: []}),
        ("a header folded onto the next line",
         get(url("/"), b"X-Note: a\r\n Set-Cookie: injected=1\r\n"), {200: [], 400: []}),
        ("bad validators", get(url("/waiting"), b"If-None-Match: \"x\r\nSet-Cookie: injected=1\r\n"
                               b"If-Modified-Since: yesterday\r\n"), {200: [], 400: []}),
        ("POST", method("POST"), {405: []}),
        ("PUT", method("PUT"), {405: []}),
        ("DELETE", method("DELETE", b""), {405: []}),
    ]


def check_bad_input(server):
    cases = bad_requests()
    for what, request, allowed in cases:
        answer = raw(request)
        own = answer.header("content-security-policy") is not None  # orvane-web's, not the server's
        check(answer.status in allowed and (own or answer.status >= 400),
              f"{what}: status {answer.status}, not {sorted(allowed)}: {answer}")
        check("set-cookie" not in [name for name, _ in answer.headers]
              and not any("injected" in value for _, value in answer.headers),
              f"{what}: a header was injected: {answer.headers}")
        for text in (MARKUP, ATTRIBUTE, MARKUP.upper(), ATTRIBUTE.upper()):
            check(text.encode() not in answer.body or answer.type().startswith("application/json"),
                  f"{what}: {text!r} came back as it was sent: {answer}")
        if own:
            check_own_headers(answer, what)
            for text in allowed[answer.status]:
                check(text in answer.body, f"{what}: the answer does not say {text!r}: {answer}")
        if answer.status == 405:
            allow = {m.strip() for m in (answer.header("allow") or "").split(",")}
            check(own and allow == {"GET", "HEAD"}, f"{what}: Allow {answer.header('allow')!r}")
        if answer.type().startswith("application/json"):
            json.loads(answer.body)
    log(f"{server}: {len(cases)} bad requests answered with the right status, their input "
        "escaped, no header injected")


# --- the database rewritten while stations look up ------------------------------------

class Kastryn:
    """kastryn run by the operator in the station directory, under tmux."""

    def __init__(self, work):
        home = os.path.join(work, "operator")
        os.makedirs(home, exist_ok=True)
        os.chown(home, pwd.getpwnam(OPERATOR).pw_uid, -1)
        self.socket = os.path.join(home, "tmux.sock")

    def tmux(self, *args, ok=True):
        command = " ".join(["TERM=xterm", "tmux", "-S", self.socket, "-f", "/dev/null", *args])
        return run(command, user=OPERATOR, ok=ok)

    def wait_for(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.tmux("capture-pane", "-p", ok=False).stdout, re.M):
            check(time.monotonic() < deadline, f"kastryn shows no {pattern!r}:\n"
                  + self.tmux("capture-pane", "-p", ok=False).stdout)
            time.sleep(0.05)

    def keys(self, *keys):
        self.tmux("send-keys", *("'" + k + "'" for k in keys))

    def start(self):
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", STATION, "kastryn")
        self.wait_for(r"Record received cards")

    def record(self, call, count, held):
        """Records cards; `held` callsigns are in the table afterwards."""
        self.keys("Enter")
        self.wait_for(r"Callsign on the card")
        self.keys(call, "Enter")
        self.wait_for(r"New count, or")
        self.keys(count, "Enter")
        self.wait_for(rf"Callsigns held:\s+{held}\s+/")

    def leave(self):
        self.keys("Escape")
        deadline = time.monotonic() + 30
        while self.tmux("has-session", ok=False).returncode == 0:
            check(time.monotonic() < deadline, "kastryn did not end")
            time.sleep(0.05)

    def stop_server(self):
        if os.path.exists(self.socket):
            self.tmux("kill-server", ok=False)


def generated_calls(n):
    """`n` callsigns of three and four characters (K1A, KA1B, ...)."""
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    calls = [a + d + b for a in letters for d in "02468" for b in letters]
    calls += [a + c + d + b for a in letters for c in letters for d in "0123456789" for b in letters]
    return calls[:n]


class Lookers:
    """8 stations looking up the same callsigns over and over, each on a
    keep-alive connection, until told to stop; every answer kept."""

    QUERY = "call=F6XYZ+ZZ1NEW&format=json"

    def __init__(self, clients=8):
        self.stop = threading.Event()
        self.answers = []
        self.errors = []
        self.threads = [threading.Thread(target=self.look) for _ in range(clients)]
        for thread in self.threads:
            thread.start()

    def look(self):
        connection = http.client.HTTPConnection(HOST, PORT, timeout=30)
        while not self.stop.is_set():
            try:
                connection.request("GET", url("/", self.QUERY))
                answer = connection.getresponse()
                body = answer.read()
                if answer.status != 200:
                    self.errors.append(f"{answer.status} {body[:300]!r}")
                    continue
                calls = {c["call"]: c["cards"] for c in json.loads(body)["calls"]}
                self.answers.append((calls["F6XYZ"], calls["ZZ1NEW"]))
            except (OSError, http.client.HTTPException, ValueError, KeyError) as error:
                self.errors.append(repr(error))
                connection.close()
                connection = http.client.HTTPConnection(HOST, PORT, timeout=30)
        connection.close()

    def finish(self, allowed, what):
        self.stop.set()
        for thread in self.threads:
            thread.join()
        check(not self.errors, f"{what}: {len(self.errors)} failed lookups, such as {self.errors[:3]}")
        wrong = sorted(set(self.answers) - set(allowed))
        check(not wrong, f"{what}: answers {wrong} are neither the old nor a new database's")
        check(len(self.answers) >= 100, f"{what}: only {len(self.answers)} answers")
        seen = sorted(set(self.answers))
        return len(self.answers), seen


def write_database(counts, leave_behind=False):
    """A full rewrite as kastryn makes it: a temporary file beside the
    database, renamed over it with its mode and group. Cut short, the
    temporary file is left half written and the database stays."""
    data = database_bytes(counts)
    handle, temporary = tempfile.mkstemp(prefix=".ORVANE.DAT.", dir=STATION)
    with os.fdopen(handle, "wb") as f:
        f.write(data[:len(data) // 2] if leave_behind else data)
    if leave_behind:
        return temporary
    os.chown(temporary, 0, grp.getgrnam("qsl").gr_gid)
    os.chmod(temporary, 0o664)
    os.rename(temporary, DATABASE)
    return None


def rewrites_under_load(work):
    """kastryn's changes and rewrites, and rewrites cut short, while 8
    stations look up: every answer is the old count or the new one."""
    big = dict(COUNTS, **{call: n % 37 for n, call in enumerate(generated_calls(32000))})
    with open(DATABASE, "wb") as f:
        f.write(database_bytes(big))
    kastryn = Kastryn(work)
    try:
        kastryn.start()
        lookers = Lookers()
        time.sleep(0.5)
        kastryn.record("f6xyz", "+1", len(big))  # written into ORVANE.DAT at once
        time.sleep(0.5)
        kastryn.record("zz1new", "5", len(big) + 1)  # added; written when kastryn is left
        time.sleep(0.5)
        kastryn.leave()
        time.sleep(0.5)
        total, seen = lookers.finish({(3, 0), (4, 0), (4, 5)}, "kastryn's changes")
    finally:
        kastryn.stop_server()
    check((4, 5) in seen and answers_now() == (4, 5), f"kastryn's rewrite was not seen: {seen}")
    log(f"8 stations looked up {total} times while kastryn changed F6XYZ and rewrote the "
        f"{len(big) + 1}-entry database: answers {seen}, each the old or the new")

    big.update(F6XYZ=4, ZZ1NEW=5)
    lookers = Lookers()
    left = []
    for n in range(60):
        big["F6XYZ"] = 6 + n % 2
        if n % 10 == 9:
            left.append(write_database(dict(big, F6XYZ=99), leave_behind=True))
        write_database(big)
    time.sleep(0.2)
    total, seen = lookers.finish({(4, 5), (6, 5), (7, 5)}, "rewrites")
    check(answers_now() == (7, 5), f"after the rewrites the lookup answers {answers_now()}")
    for path in left:
        os.remove(path)
    log(f"8 stations looked up {total} times during 60 rewrites, {len(left)} of them cut short "
        f"with their temporary file left: answers {seen}, never a half-written file's")


def answers_now():
    data = json.loads(fetch(url("/", Lookers.QUERY)).body)
    calls = {c["call"]: c["cards"] for c in data["calls"]}
    return calls["F6XYZ"], calls["ZZ1NEW"]


# --- the sysop's settings -----------------------------------------------------------------

def settings_take_effect(browser, server):
    """web.conf changed while the server runs: the list switched off, the
    pages in French; the sysop's file back as it was afterwards."""
    shipped = open(WEB_CONF).read()
    try:
        with open(WEB_CONF, "a") as f:
            f.write("\nwaiting-list = off\nlanguage = fr\n")
        wait_for("the changed settings", lambda: answers(url("/waiting"), 404))
        check(fetch(url("/waiting.csv")).status == 404, "waiting.csv is served with the list off")
        page = browser.page(1280, 900)
        page.load(f"http://{HOST}{url('/', 'call=F6XYZ')}")
        found = page.evaluate("[document.documentElement.lang, " + ROWS + ","
                              " [...document.querySelectorAll('a')].map(a => a.getAttribute('href'))]")
        check(found[0] == "fr" and has_row(found[1], "F6XYZ", 3),
              f"the French lookup: lang {found[0]!r}:\n{found[1]}")
        check(not any(href and "waiting" in href for href in found[2]),
              f"a link to the switched-off list: {found[2]}")
        # The French figures on a phone: the longer headings fit too.
        page = browser.page(360, 740, mobile=True)
        page.load(f"http://{HOST}{url('/figures')}")
        boxes = check_tables_fit(page, "the French figures at 360 px")
        headings = page.evaluate("[...document.querySelectorAll('.figures thead th')].map(t => t.innerText)")
        check(headings[:4] == ["Mois", "Demandes", "Recherches", "Cartes"] and len(boxes) == 2,
              f"the French figures' headings: {headings}, tables {boxes}")
        with open(os.path.join(SHOTS, f"{server}-figures-fr-360.png"), "wb") as f:
            f.write(page.screenshot())
    finally:
        with open(WEB_CONF, "w") as f:
            f.write(shipped)
    wait_for("the shipped settings", lambda: answers(url("/waiting"), 200))
    log(f"{server}: web.conf with waiting-list = off and language = fr: the list and its CSV "
        "are 404 and unlinked, the pages French; back on with the shipped file")


def database_missing(server):
    """No ORVANE.DAT (the operator moved it away): 503 with a page saying
    so, and JSON saying so; the pages come back with the file."""
    moved = DATABASE + ".away"
    os.rename(DATABASE, moved)
    try:
        page = fetch(url("/", "call=F6XYZ"))
        lookup = fetch(url("/", "call=F6XYZ&format=json"))
    finally:
        os.rename(moved, DATABASE)
    check(page.status == 503 and page.header("retry-after") and b"<h1>" in page.body
          and OWN_CALL.encode() in page.body, f"the lookup without a database: {page}")
    check(lookup.status == 503 and "error" in json.loads(lookup.body),
          f"the JSON lookup without a database: {lookup}")
    check_own_headers(page, "the 503 page")
    check(fetch(url("/", "call=F6XYZ")).status == 200, "the lookup did not come back with the database")
    log(f"{server}: without ORVANE.DAT the lookup is a 503 page with Retry-After, the JSON an "
        "error; with it back, 200")


# --- the whole test -----------------------------------------------------------------------------

def database_oversized(server):
    """A database larger than kastryn's table (none it wrote): the list and
    its CSV say so, as a 500 that no retry mends; lookups still work."""
    calls = {call: 1 for call in generated_calls(32501)}
    with open(DATABASE, "wb") as f:
        f.write(database_bytes(calls))
    try:
        answers = {path: fetch(url(path)) for path in ("/waiting", "/waiting.csv")}
        lookup = fetch(url("/", "call=A0A&format=json"))
    finally:
        with open(DATABASE, "wb") as f:
            f.write(database_bytes(COUNTS))
        os.utime(DATABASE, (DATABASE_TIME, DATABASE_TIME))
    for path, answer in answers.items():
        check(answer.status == 500 and answer.header("retry-after") is None
              and b"more than 32,500 callsigns" in answer.body and b"try again" not in answer.body.lower(),
              f"{path} of an oversized database: {answer}")
        check_own_headers(answer, f"{path} of an oversized database")
    check(lookup.status == 200 and json.loads(lookup.body)["calls"] == [{"call": "A0A", "cards": 1}],
          f"the lookup in an oversized database: {lookup}")
    log(f"{server}: a database of {len(calls)} entries: /waiting and its CSV a 500 saying so, no "
        "Retry-After; the lookup still answers")


def this_months_report():
    month, year = months_ago(0)
    lines = open(f"{SPOOL}/{report_name(month, year)}", "rb").read().decode("cp437").split("\r\n")
    return tuple(int(line.rsplit(":", 1)[1]) for line in lines[1:4])


def through(server, browser, work, report):
    try:
        server.start()
        processes = web_processes()
        check(processes and set(processes.values()) == {WEB_USER},
              f"orvane-web runs as {processes}, not {WEB_USER}")
        # lighttpd keeps its processes: what they do is traced throughout.
        trace = FileTrace(work, processes) if isinstance(server, Lighttpd) else None
        browse(browser, server.name, report)
        submit_form_without_javascript(browser, server.name)
        markup_stays_text(browser, server.name)
        grouped_by_prefix(browser, server.name)
        back_to_the_index(browser, server.name)
        check_documents(server.name)
        check_bad_input(server.name)
        if trace:
            trace.check_reads_only(server.name)
            rewrites_under_load(work)
        else:
            settings_take_effect(browser, server.name)
            database_missing(server.name)
            database_oversized(server.name)
    except Failure as failure:
        raise Failure(f"{server.name}: {failure}\n--- {server.name}'s error log:\n{server.log_tail()}")
    finally:
        server.stop()


def cases(args, work):
    global SOURCE, SHOTS
    SOURCE = args.source
    SHOTS = os.path.join(work, "screenshots")
    os.makedirs(SHOTS)
    _, deb, _ = build_package(args.source, work)
    overlay_machine(work)
    private_run()
    install(deb)
    seed(work)
    report = this_months_report()
    check_web_user_reads_only_its_files()
    browser = devtools.Chromium(work)
    try:
        through(Lighttpd(), browser, work, report)
        with open(DATABASE, "wb") as f:  # the seeded database again, for the second server
            f.write(database_bytes(COUNTS))
        os.utime(DATABASE, (DATABASE_TIME, DATABASE_TIME))
        through(Apache(), browser, work, report)
    finally:
        browser.close()


def main():
    tools = ["chromium", "lighttpd", "apache2ctl", "a2enconf", "lighty-enable-mod", "tmux",
             "strace", "unshare", "dpkg-buildpackage"]
    missing = [t for t in tools if find_tool(t) is None]
    if not os.path.exists("/usr/lib/apache2/modules/mod_fcgid.so"):
        missing.append("libapache2-mod-fcgid")
    if os.geteuid() != 0:
        missing.append("root (dpkg -i into a throwaway root)")
    if missing:
        log(("FAILED: " if IN_CI else "skipped: ") + "missing: " + ", ".join(missing))
        return 1 if IN_CI else SKIPPED
    return package_test.main(cases)


if __name__ == "__main__":
    sys.exit(main())
