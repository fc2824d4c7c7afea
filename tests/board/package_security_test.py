#!/usr/bin/env python3
"""The installed package against the users of its machine, on a real board.

The throwaway root of package_test.py (the .deb built with
dpkg-buildpackage, installed with dpkg into private mount, network and PID
namespaces with overlays over /etc, /usr and /var), the sysop's steps, the
board started. Then the operator `op` (group qsl) and `eve` (a local user
outside it) attack: locks held on the spool and on every file the board
side reads, leases, a named pipe, a sparse terabyte and endless /proc and
device files at the database's name, attempts to read the private mail,
and symbolic links swapped in while root works in the station directory.
Every time a station asks meanwhile, the board answers (or tells it "could
not answer") and lets the next station in within 1 s. A scheduled program
run by hand as root, and a purge and reinstall in the same month, leave
the bureau answering, with the stations' choices and the month's bulletin
numbers.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when not root
or a tool is missing).
"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_test as pt  # noqa: E402
from board_test import Failure, Telnet, check, find_tool, log  # noqa: E402
from package_test import (CONF_DIR, OWN_CALL, PORT, SHARE, SPOOL, STATION,  # noqa: E402
                          owner, run)

OUTSIDER = "eve"
# What the board may take for one request, and for the next login while
# the server runs. A run takes milliseconds and a login over loopback some
# tens; an open that waits on a lease, a lock or a pipe takes seconds.
BOUND = 1.0
DATABASE = b"".join(e.ljust(13).encode() for e in ("F5ABC;3", "G3ZZZ;1", "G4OFF;0", "K1ABC;5"))
PRIVATE = ("MAIL.IN", "ORVANE.SRV", "NOTICES.DAT")
ATTACKER = None  # attacker.py, copied where the attackers can read it


class Attack:
    """attacker.py run as `user`, until stop()."""

    def __init__(self, user, *args):
        self.user = user
        self.process = subprocess.Popen(["runuser", "-u", user, "--", "/usr/bin/python3", ATTACKER,
                                         *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, cwd="/")
        self.lines = self.until_ready()

    def until_ready(self):
        lines = []
        while True:
            line = self.process.stdout.readline()
            check(line, f"attacker.py as {self.user} ended: status {self.process.poll()}")
            if line.strip() == "ready":
                return lines
            lines.append(line.strip())

    def tell(self, line):
        self.process.stdin.write(f"{line}\n")
        self.process.stdin.flush()
        return self.until_ready()

    def round(self, number, command):
        """A racer's round number `number` while root runs `command` (a
        shell command, or a function); its exit status."""
        self.tell(number)
        try:
            if callable(command):
                try:
                    command()
                    return 0
                except Failure:
                    return 1
            return run(command, ok=False).returncode
        finally:
            self.tell("")

    def stop(self):
        """Ends it; what it printed after the last "ready"."""
        self.process.stdin.close()
        rest = self.process.stdout.read().splitlines()
        self.process.wait(timeout=30)
        return rest


def as_board_side(command, timeout=60):
    """A scheduled program as its unit runs it: (status, output, seconds, max RSS in KB)."""
    script = ("import resource, subprocess, sys, time\n"
              # A reader without a bound must not take the machine's memory.
              "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
              "t = time.monotonic()\n"
              "r = subprocess.run(sys.argv[1:], capture_output=True, text=True, errors='replace',"
              f" timeout={timeout})\n"
              "print(r.returncode, time.monotonic() - t,"
              " resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
              "sys.stdout.write(r.stdout + r.stderr)\n")
    result = subprocess.run([sys.executable, "-c", script, "runuser", "-u", "qsl-server", "--",
                             "sh", "-c", command], capture_output=True, text=True,
                            cwd=SPOOL, timeout=timeout + 30)
    first, _, output = result.stdout.partition("\n")
    check(result.returncode == 0 and first, f"{command}: {result.stdout}{result.stderr}")
    status, seconds, rss = first.split()
    return int(status), output.strip(), float(seconds), int(rss)


def messages_to(station, call, before):
    return [m for m in station.board.messages() if m[0] not in before and m[4] == call]


SENDERS = iter(f"M1{a}{b}" for a in "ABCDEFGHIJKLMNOPQRSTUVWXYZ" for b in "ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def timed_request(station, sender, calls_line, what):
    """A request, and another station logging in as it ends. The request's
    answer (reply or "could not answer") and that login must each come
    within BOUND of the request's "/EX"; returns the subject and body the
    sender reads. Without a sender, one never used before (so that a late
    answer to an earlier request is never taken for this one's)."""
    sender = sender or next(SENDERS)
    before = {m[0] for m in station.board.messages()}
    asking = Telnet(PORT, sender)
    asking.send("SP QSL")
    asking.expect(b"Enter the title")
    asking.send("QSL cards?")
    asking.expect(b"Enter the text")
    asking.send("Any cards?")
    asking.send(calls_line)
    ended = time.monotonic()
    asking.send("/EX")
    # The board runs its server before it serves anyone else.
    other = Telnet(PORT, "M0NXT")
    login = time.monotonic() - ended
    other.bye()
    stored = asking.expect_prompt()
    check("Mid:" in stored, f"{what}: {sender}'s request was not stored: {stored!r}")
    asking.bye()
    while not messages_to(station, sender, before):
        check(time.monotonic() - ended < 120, f"{what}: no answer to {sender} within 120 s\n"
              + station.board.log_tail())
        time.sleep(0.02)
    answered = time.monotonic() - ended
    answers = messages_to(station, sender, before)
    check(len(answers) == 1, f"{what}: not one answer to {sender}: {answers}")
    subject, body = station.read(sender, answers[0][0])
    log(f"{what}: {sender} answered ({subject!r}) {answered:.2f} s after its /EX; "
        f"the next login took {login:.2f} s")
    check(answered < BOUND and login < BOUND,
          f"{what}: the answer took {answered:.2f} s, the next login {login:.2f} s")
    station.answered += subject != "QSL server could not answer"
    return subject, body


def count_of(body, call):
    line = next((line for line in body if line.startswith(call + " ")), "")
    found = re.search(r"(-?\d+) QSL", line)
    return int(found.group(1)) if found else None


def notices_line(call):
    text = open(f"{SPOOL}/NOTICES.DAT", "rb").read().decode("cp437")
    return next((line for line in text.split("\r\n") if line[:6].rstrip() == call), None)


def restore_database():
    run(f"rm -f {STATION}/ORVANE.DAT && cat /var/tmp/attacks/good.dat > {STATION}/ORVANE.DAT",
        user="op")


# --- the cases ------------------------------------------------------------------------

def setup(args, work):
    xfbbd = find_tool("xfbbd")
    _, deb, _ = pt.build_package(args.source, work)
    pt.overlay_machine(work)
    pt.install_package(deb)
    pt.sysop_steps()
    run(f"adduser --disabled-password --gecos '' --quiet {OUTSIDER}")
    # The bureau's bulletins through the board's review, as the sysop's guide says.
    line = open(f"{SHARE}/reject.sys.qsl").read().split("\n")
    exception = next(row for row in line if row.startswith("!L B ")).replace("F6ZZZ", OWN_CALL)
    rows = open("/etc/ax25/fbb/reject.sys").read().splitlines()
    stock = next(i for i, row in enumerate(rows) if row.split() == ["L", "B", "*", "*", "*", "*", "0"])
    with open("/etc/ax25/fbb/reject.sys", "w") as f:
        f.write("\n".join(rows[:stock] + [exception] + rows[stock:]) + "\n")
    global ATTACKER
    os.makedirs("/var/tmp/attacks", mode=0o755)
    ATTACKER = "/var/tmp/attacks/attacker.py"
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "attacker.py"), ATTACKER)
    os.chmod(ATTACKER, 0o644)
    with open(f"{STATION}/ORVANE.DAT", "wb") as f:
        f.write(DATABASE)
    os.chown("/var/tmp/attacks", pwd.getpwnam("op").pw_uid, -1)
    run(f"cp {STATION}/ORVANE.DAT /var/tmp/attacks/good.dat", user="op")
    station = pt.Station(work, xfbbd)
    station.board.start()
    log(f"board started: xfbbd pid {station.board.process.pid}; operator op, outsider {OUTSIDER}")
    return station, deb


def baseline(station):
    subject, body = timed_request(station, None, "= F5ABC K1ABC", "no attack")
    check(subject != "QSL server could not answer" and count_of(body, "K1ABC") == 5,
          f"no attack: {subject} {body}")


def private_files(station):
    """MAIL.IN, ORVANE.SRV and NOTICES.DAT are the board side's alone: their
    modes, and what op and eve manage to open while the board side writes
    them (each opens every file made or renamed in the spool at once)."""
    peekers = [Attack(user, "peek", SPOOL) for user in ("op", OUTSIDER)]
    try:
        timed_request(station, "G3ZZZ", "= NOTICES-ON", "private files")
        data = open(f"{STATION}/ORVANE.DAT", "rb").read().replace(b"G3ZZZ;1      ", b"G3ZZZ;2      ")
        open(f"{STATION}/ORVANE.DAT", "wb").write(data)
        status, said, _, _ = as_board_side("orvane-notices")
        check(status == 0 and said.startswith("orvane-notices: 1 notice sent"), f"orvane-notices: {said}")
        # The notice waits in MAIL.IN for the board's next import.
        for name in ("MAIL.IN", "NOTICES.DAT"):
            check(owner(f"{SPOOL}/{name}") == ("qsl-server", "qsl-server", 0o600),
                  f"{name} is {owner(f'{SPOOL}/{name}')}")
        timed_request(station, None, "= F5ABC", "private files")
        check(not os.path.exists(f"{SPOOL}/MAIL.IN"), "the notice was not taken in")
    finally:
        seen = [(peeker.user, line) for peeker in peekers for line in peeker.stop()]
    read = [(user, line) for user, line in seen if line.startswith("error")
            or line.startswith("read") and any(name in line for name in PRIVATE)]
    check(not read, f"other users opened the board side's private files: {read}")
    # They were there in time to try: ORVANE.SRV, whose mode only they
    # see, stands for the length of a run.
    denied = {name for _, line in seen for name in PRIVATE
              if line.startswith("denied") and name in line}
    check("ORVANE.SRV" in denied, f"the peekers never tried ORVANE.SRV: {seen}")
    log(f"MAIL.IN and NOTICES.DAT are qsl-server's 0600; op and {OUTSIDER} opened none of "
        f"{', '.join(PRIVATE)} while they were written: {sorted(set(l for _, l in seen))}")


def lock_attacks(station):
    """Locks held for ever on every file and directory the board side reads
    that the attacker can open: the requests, the notices and the bulletin
    go on as if nobody held them. (What else eve could do needs a name of
    her own in the station or the spool directory, and she can make none.)"""
    for directory in (STATION, SPOOL):
        made = run(f"ln -s /etc/shadow {directory}/ORVANE.DAT.eve || mkfifo {directory}/eve",
                   user=OUTSIDER, ok=False)
        check(made.returncode != 0 and not os.path.lexists(f"{directory}/ORVANE.DAT.eve"),
              f"{OUTSIDER} could make a name in {directory}")
    for user, sender in (("op", "M0LKA"), (OUTSIDER, "M0LKB")):
        paths = [SPOOL, STATION, f"{STATION}/ORVANE.DAT", f"{CONF_DIR}/ORVANE.CNF",
                 f"{CONF_DIR}/bulletin.conf", "/etc/ax25/fbb/fbb.conf"]
        paths += [os.path.join(SPOOL, name) for name in os.listdir(SPOOL)]
        holder = Attack(user, "hold", *paths)
        try:
            held = holder.lines[0].split()[1:]
            check(SPOOL in held and f"{STATION}/ORVANE.DAT" in held, f"{user} holds only {held}")
            what = f"locks held by {user}"
            subject, body = timed_request(station, sender, "= NOTICES-OFF F5ABC", what)
            check(count_of(body, "F5ABC") == 3, f"{what}: {subject} {body}")
            check((notices_line(sender) or "").endswith("OFF"),
                  f"{what}: {sender}'s NOTICES-OFF not remembered: {notices_line(sender)!r}")
            for command in ("orvane-notices", "orvane-bulletin --dry-run"):
                status, said, seconds, _ = as_board_side(command)
                check(status == 0 and seconds < BOUND,
                      f"{what}: {command} ended with {status} after {seconds:.1f} s: {said}")
            log(f"{what} on {len(held)} paths ({' '.join(sorted(held))}): requests, NOTICES-OFF, "
                "the notices and the bulletin go on")
        finally:
            holder.stop()


def database_attacks(station):
    """The operator's own things at the database's name: the request is
    answered, or told "could not answer", at once; the scheduled programs
    end at once, in little memory, with an answer or a clear error."""
    own = f"{STATION}/.own.dat"

    def own_copy():
        run(f"cp /var/tmp/attacks/good.dat {own} && chmod 666 {own} && mv -f {own} "
            f"{STATION}/ORVANE.DAT", user="op")

    cases = [
        ("read lease on the operator's copy", own_copy, "rd"),
        ("write lease on the operator's copy", own_copy, "wr"),
        ("named pipe", lambda: run(f"rm -f {STATION}/ORVANE.DAT && mkfifo {STATION}/ORVANE.DAT",
                                   user="op"), None),
        ("sparse file of 1 TB", lambda: run(f"rm -f {STATION}/ORVANE.DAT && truncate -s 1T "
                                            f"{STATION}/ORVANE.DAT", user="op"), None),
        ("link to /proc/self/pagemap", lambda: run(f"rm -f {STATION}/ORVANE.DAT && ln -s "
                                                   f"/proc/self/pagemap {STATION}/ORVANE.DAT",
                                                   user="op"), None),
        ("link to /dev/zero", lambda: run(f"rm -f {STATION}/ORVANE.DAT && ln -s /dev/zero "
                                          f"{STATION}/ORVANE.DAT", user="op"), None),
    ]
    failed = []
    for what, plant, lease in cases:
        plant()
        holder = Attack("op", "lease", lease, f"{STATION}/ORVANE.DAT") if lease else None
        try:
            subject, body = timed_request(station, None, "= K1ABC", what)
            check(subject == "QSL server could not answer" or count_of(body, "K1ABC") in (0, 5),
                  f"{what}: {subject} {body}")
            for command in ("orvane-notices --dry-run", "orvane-bulletin --dry-run"):
                status, said, seconds, rss = as_board_side(command)
                check(seconds < BOUND and rss < 64 * 1024 and (status == 0 or said),
                      f"{what}: {command}: status {status} after {seconds:.1f} s, "
                      f"{rss // 1024} MB resident: {said[-300:]}")
                log(f"{what}: {command}: status {status} after {seconds:.2f} s, {rss // 1024} MB "
                    f"at most: {said.splitlines()[-1] if said else ''}")
        except Failure as failure:
            failed.append(str(failure))
        finally:
            if holder:
                holder.stop()
            restore_database()
    check(not failed, "\n".join(failed))


def jobs_as_root(station):
    """The scheduled programs run by hand as root in the spool: each does its
    work as qsl-server, or refuses and names how to run it; either way
    nothing there is root's but the package's link, and the next request is
    answered."""
    for command in ("orvane-notices", "orvane-bulletin"):
        result = run(f"cd {SPOOL} && {command}", ok=False)
        said = (result.stdout + result.stderr).strip()
        log(f"{command} run as root in {SPOOL}: status {result.returncode}: {said[-200:]}")
        roots = [name for name in os.listdir(SPOOL) if name != "ORVANE.CNF"
                 and os.lstat(os.path.join(SPOOL, name)).st_uid == 0]
        server = pwd.getpwnam("qsl-server")
        for name in roots:  # so that the cases after this one start afresh
            os.chown(os.path.join(SPOOL, name), server.pw_uid, server.pw_gid, follow_symlinks=False)
        check(result.returncode == 0 or "qsl-server" in said,
              f"{command} as root: status {result.returncode} without naming qsl-server: {said}")
        check(not roots, f"after {command} as root, root owns {roots} in {SPOOL}")
        subject, _ = timed_request(station, None, "= F5ABC", f"after {command} as root")
        check(subject != "QSL server could not answer", f"after {command} as root: {subject}")


# --- root's steps raced by the operator ---------------------------------------------
#
# The operator swaps symbolic links in at every name of the station
# directory while root works there: before the step (a link at each name),
# or at once when a name is made, when it is written or closed, when its
# mode or owner changes. The file the links lead to, a copy of the
# throwaway root's /etc/shadow, keeps its mode, owner and bytes.

SHADOW = "/etc/shadow.qsl-racer"


def file_state(path):
    st = os.lstat(path)
    return (st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_nlink, open(path, "rb").read())


def tidy_station():
    """The station as it was: its two files, nothing else."""
    run(f"cd {STATION} && find . -mindepth 1 -maxdepth 1 -exec rm -rf {{}} + && "
        f"cp {SHARE}/KASTRYN.TXT KASTRYN.TXT", user="op")
    restore_database()


def copied_anywhere(data, directory):
    """The files under `directory` that hold `data`."""
    found = []
    for top, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(top, name)
            if os.path.isfile(path) and not os.path.islink(path) \
                    and data in open(path, "rb").read():
                found.append(path)
    return found


def race(steps):
    """Each (what, command, tries): run as root once as it is (it must
    succeed), then `tries` times raced (it may then refuse). Nothing of
    the shadow file may change, nor reach the daily copies."""
    if not os.path.exists(SHADOW):
        run(f"cp -p /etc/shadow {SHADOW}")
    before = file_state(SHADOW)
    racer = Attack("op", "race", STATION, SHADOW)
    try:
        for what, command, tries in steps:
            command() if callable(command) else run(command)
            tidy_station()
            refused = 0
            for attempt in range(tries):
                refused += racer.round(attempt, command) != 0
                check(file_state(SHADOW) == before,
                      f"{what} raced by the operator changed {SHADOW}: {owner(SHADOW)}")
                copies = copied_anywhere(before[-1], "/var/backups/qsl-bureau")
                check(not copies, f"{what} raced by the operator copied {SHADOW} to {copies}")
                tidy_station()
            log(f"{what}, raced {tries} times by the operator ({refused} refused): "
                f"{SHADOW} unchanged, never copied")
    finally:
        racer.stop()
        tidy_station()


def racer_wins_against_install(station):
    """The racer shows it can win: against coreutils' install, which sets
    the mode by name after it made the file."""
    decoy = "/etc/qsl-racer.decoy"
    with open(decoy, "wb") as f:
        f.write(b"root's own\n")
    os.chmod(decoy, 0o600)
    unsafe = f"install -m 664 -g qsl {SHARE}/fr/KASTRYN.TXT {STATION}/KASTRYN.TXT"
    racer = Attack("op", "race", STATION, decoy)
    try:
        won = None
        for attempt in range(1, 201):
            racer.round(attempt, unsafe)
            if owner(decoy) != ("root", "root", 0o600):
                won = attempt
                break
            tidy_station()
    finally:
        racer.stop()
        tidy_station()
    check(won, f"the racer never won against {unsafe!r} in 200 tries")
    log(f"the racer turned {unsafe!r} onto a root file at try {won}: {owner(decoy)}")


def package_steps_raced(deb):
    """The maintainer scripts, the commands the package gives root, and
    every command of the README and the guides for root that names the station
    directory.
    First, the one that writes there: kastryn's language, answered to
    dpkg-reconfigure on a terminal."""
    def french():
        pt.reconfigure(OWN_CALL, "French")

    french()
    check(open(f"{STATION}/KASTRYN.TXT", "rb").read() == open(f"{SHARE}/fr/KASTRYN.TXT", "rb").read()
          and owner(f"{STATION}/KASTRYN.TXT") == ("root", "qsl", 0o664),
          f"dpkg-reconfigure for French left KASTRYN.TXT {owner(f'{STATION}/KASTRYN.TXT')}")
    tidy_station()
    day = time.strftime("%Y-%m-%d")
    steps = [("dpkg-reconfigure qsl-bureau, kastryn in French", french, 20)]
    steps += [(f"the documents' {line!r}", line, 40)
              for block in pt.shell_blocks() for line in block.splitlines() if STATION in line]
    steps += [(f"dpkg -i {os.path.basename(deb)}", f"DEBIAN_FRONTEND=noninteractive dpkg -i '{deb}'", 10),
              ("the daily copy", "/usr/libexec/qsl-bureau/qsl-bureau-backup", 30),
              (f"qsl-bureau-restore {day} ORVANE.DAT", f"qsl-bureau-restore {day} ORVANE.DAT", 30),
              ("qsl-bureau-restore before-restore", f"qsl-bureau-restore {day} ORVANE.DAT && "
               "qsl-bureau-restore before-restore", 30)]
    race(steps)


def purge_and_reinstall(station, deb):
    """The month's bulletin posted and a station's NOTICES-OFF, then a purge
    while a process of qsl-server runs, and the package installed again:
    both carry on."""
    subject, _ = timed_request(station, "G4OFF", "= NOTICES-OFF", "NOTICES-OFF")
    check(subject != "QSL server could not answer", f"NOTICES-OFF: {subject}")
    check((notices_line("G4OFF") or "").endswith("OFF"), f"G4OFF: {notices_line('G4OFF')!r}")
    # The month's bulletin (posted already when a job run as root posted it).
    bulletin = pt.installed_unit("orvane-bulletin.service")
    posted = run(bulletin["ExecStart"], user=bulletin["User"], cwd=bulletin["WorkingDirectory"]).stdout
    listed = wait_for_bulletins(station, set(), 1)
    log(f"{posted.strip()}: the board lists {len(listed)}")

    run("dpkg -r qsl-bureau")
    lingering = subprocess.Popen(["sleep", "600"], user="qsl-server", group="qsl-server",
                                 extra_groups=[])
    try:
        time.sleep(0.5)
        purged = run("dpkg -P qsl-bureau")
    finally:
        lingering.kill()
        lingering.wait()
    said = purged.stderr
    check("qsl-server was not removed" in said and "used by process" in said
          and "deluser --system qsl-server" in said,
          f"purge with a process of qsl-server running does not say why the user stays: {said}")
    kept = sorted(os.listdir(SPOOL))
    for name in ("NOTICES.DAT", "ORVANE.BUL"):
        check(name in kept and owner(f"{SPOOL}/{name}")[0] == "root", f"purge kept {kept}")
        check(name in said, f"purge does not say that {name} stays: {said}")
    log(f"purge with a process of qsl-server running: the user stays, and purge says why; "
        f"kept in {SPOOL}: {' '.join(kept)}")
    run("deluser --quiet --system qsl-server")  # as purge told

    # Installed again with the bureau's callsign (purge forgot the answers).
    run(f"echo 'qsl-bureau qsl-bureau/own-callsign string {OWN_CALL}' | debconf-set-selections && "
        f"DEBIAN_FRONTEND=noninteractive dpkg -i '{deb}' && "
        f"sed -i '/^#/!s/N0CALL/{OWN_CALL}/g' {CONF_DIR}/ORVANE.CNF")
    for name in ("NOTICES.DAT", "ORVANE.BUL", os.path.basename(pt.report_path())):
        check(owner(f"{SPOOL}/{name}")[:2] == ("qsl-server", "qsl-server"),
              f"{name} after the reinstall: {owner(f'{SPOOL}/{name}')}")
    again = run(bulletin["ExecStart"], user=bulletin["User"], cwd=bulletin["WorkingDirectory"]).stdout
    check("posted already" in again, f"the month's bulletin was posted again: {again!r}")
    before = {m[0] for m in station.board.messages()}
    forced = run(bulletin["ExecStart"] + " --force", user=bulletin["User"],
                 cwd=bulletin["WorkingDirectory"]).stdout
    found = re.search(r"Posted (\d+|the) bulletin", forced)
    check(found, f"orvane-bulletin --force posted nothing: {forced!r}")
    more = 1 if found.group(1) == "the" else int(found.group(1))
    wait_for_bulletins(station, before, more)
    log(f"reinstalled: NOTICES.DAT, ORVANE.BUL and the report are qsl-server's; the bulletin "
        f"says {again.strip()!r}, and --force posts {more} that the board takes")

    # G4OFF asks again, and cards arrive for it: it stays left alone.
    subject, _ = timed_request(station, "G4OFF", "= F5ABC", "after the reinstall")
    check(subject != "QSL server could not answer", f"after the reinstall: {subject}")
    data = open(f"{STATION}/ORVANE.DAT", "rb").read().replace(b"G4OFF;0      ", b"G4OFF;4      ")
    open(f"{STATION}/ORVANE.DAT", "wb").write(data)
    notices = pt.installed_unit("orvane-notices.service")
    told = run(notices["ExecStart"], user=notices["User"], cwd=notices["WorkingDirectory"]).stdout
    check(told.startswith("orvane-notices: 0 notices sent"), f"G4OFF was told: {told!r}")
    check((notices_line("G4OFF") or "").endswith("OFF"), f"G4OFF: {notices_line('G4OFF')!r}")
    log(f"G4OFF, which sent NOTICES-OFF before the purge and asked again after it, is not told "
        f"of its 4 cards: {told.strip()}")


def wait_for_bulletins(station, before, count):
    """The board takes MAIL.IN in after a server run (or at the minute)."""
    station.ask("M0TRG", "= M0TRG", reply_expected=False)
    station.answered += 1
    deadline = time.monotonic() + 150
    while True:
        new = [m for m in station.board.messages()
               if m[0] not in before and m[1] == "B" and m[3] == OWN_CALL]
        if len(new) >= count:
            return new
        check(time.monotonic() < deadline, f"{len(new)} of {count} bulletins listed within "
              f"150 s\n{station.board.log_tail()}")
        time.sleep(0.5)


def run_security(args, work):
    station, deb = setup(args, work)
    cases = [baseline, private_files, lock_attacks, database_attacks, jobs_as_root,
             racer_wins_against_install, lambda station: package_steps_raced(deb),
             lambda station: purge_and_reinstall(station, deb)]
    failed = []
    try:
        # Each case on its own: a failure is told, and the next one runs.
        for case in cases:
            try:
                case(station)
            except Failure as failure:
                log(f"FAILED: {failure}")
                failed.append(str(failure).splitlines()[0])
            check(station.board.process.poll() is None, f"the board ended:\n{station.board.log_tail()}")
    finally:
        station.board.stop()
    check(not failed, f"{len(failed)} case(s) failed:\n" + "\n".join(failed))


if __name__ == "__main__":
    sys.exit(pt.main(run_security))
