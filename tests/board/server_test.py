#!/usr/bin/env python3
"""The board's server program, orvane-fbb, without a board.

A scene is what the board and the package set up: the board's temporary
request file, a spool directory for the board side with ORVANE.CNF, a
station directory with the database, and the board's fbb.conf. Run as root,
orvane-fbb is told to become `nobody`, and the spool directory is nobody's.
Exit status 0 when every case passes.
"""

import argparse
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

FAILURES = []
AS_ROOT = os.geteuid() == 0
IN_CI = os.environ.get("CI", "").lower() in ("1", "true", "yes")
RUN_AS = "nobody"


def check(condition, text):
    if not condition:
        FAILURES.append(text)
        print("FAILED:", text, flush=True)


class Scene:
    def __init__(self, root, args, own_call="F6KQB"):
        self.root = root
        self.server = args.server
        self.orvane = args.orvane
        os.makedirs(root, mode=0o755, exist_ok=True)
        os.chmod(root, 0o755)
        self.board_data = os.path.join(root, "bbs-test")  # "-t": no version query
        os.makedirs(self.board_data)
        self.request = os.path.join(self.board_data, "l_serv01.in")
        with open(self.request, "wb") as f:
            f.write(b"SP QSL < G4XYZ\nAny cards?\n= K1ABC\r\n\n/EX\n")
        self.station = os.path.join(root, "station")
        os.makedirs(self.station)
        shutil.copy2(os.path.join(args.station, "ORVANE.DAT"), self.station)
        self.database = os.path.join(self.station, "ORVANE.DAT")
        self.spool = os.path.join(root, "spool")
        os.makedirs(self.spool)
        self.config = os.path.join(self.spool, "ORVANE.CNF")
        self.write_config(args.station, own_call)
        self.fbb_conf = os.path.join(root, "fbb.conf")
        with open(self.fbb_conf, "w") as f:
            f.write("callsign = GB7QSL.GBR.EU\nsysop = G0SYS\n")
        if AS_ROOT:
            user = pwd.getpwnam(RUN_AS)
            os.chown(self.spool, user.pw_uid, user.pw_gid)
        self.import_file = os.path.join(self.spool, "MAIL.IN")

    def write_config(self, demo, own_call):
        text = open(os.path.join(demo, "ORVANE.CNF"), "rb").read().decode("cp437")
        lines = text.split("\n")
        values = [i for i, line in enumerate(lines) if not line.startswith("#")]
        lines[values[0]] = own_call
        lines[values[1]] = self.database
        with open(self.config, "wb") as f:
            f.write("\n".join(lines).encode("cp437"))

    def run(self, *extra, orvane=None):
        command = [self.server, "--spool", self.spool, "--orvane", orvane or self.orvane,
                   *extra, self.request]
        if AS_ROOT:
            command[1:1] = ["--user", RUN_AS]
        return subprocess.run(command, cwd=self.board_data, capture_output=True, text=True,
                              env={"PATH": "/usr/bin:/bin", "FBBCONF": self.fbb_conf},
                              timeout=60)

    def mail(self):
        if not os.path.exists(self.import_file):
            return b""
        return open(self.import_file, "rb").read()

    def fake_orvane(self, body):
        path = os.path.join(self.root, "fake-orvane")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)
        return path


def test_answers_request(args, root):
    scene = Scene(root, args)
    # An ORVANE.SRV left in the spool as a link must not be written through.
    victim = os.path.join(root, "victim")
    with open(victim, "w") as f:
        f.write("keep\n")
    os.symlink(victim, os.path.join(scene.spool, "ORVANE.SRV"))
    result = scene.run()
    check(result.returncode == 0 and result.stderr == "",
          f"answered request: status {result.returncode}, stderr {result.stderr!r}")
    check(open(victim).read() == "keep\n", "the request was written through a link")
    check(not os.path.exists(scene.request), "the temporary file is still there")
    check(not any(n.upper().startswith(("ORVANE.SRV", ".ORVANE.SRV"))
                  for n in os.listdir(scene.spool)), "ORVANE.SRV left in the spool")
    mail = scene.mail()
    first = mail.split(b"\r\n")[0]
    check(first == b"SP G4XYZ < F6KQB", f"the reply's first line is {first!r}")
    check(mail.endswith(b"\r\n/EX\r\n") and mail.count(b"\r\n/EX\r\n") == 1,
          f"not one reply ending with /EX: {mail[-40:]!r}")
    report = [n for n in os.listdir(scene.spool) if re.fullmatch(r"QSL\d{4}\.RPT", n)]
    check(len(report) == 1, f"no report file written: {os.listdir(scene.spool)}")
    if AS_ROOT:
        owner = pwd.getpwnam(RUN_AS).pw_uid
        for name in ["MAIL.IN"] + report:
            st = os.stat(os.path.join(scene.spool, name))
            check(st.st_uid == owner and st.st_mode & 0o022 == 0,
                  f"{name} is uid {st.st_uid} mode {st.st_mode:o}, not {RUN_AS}'s 0644")


def expected_notices(own, reason):
    line = f"orvane-fbb: {reason}"
    return (f"SP G4XYZ < {own}\r\nQSL server could not answer\r\n"
            f"The QSL server of {own} could not answer your request.\r\n"
            "The sysop has been told; please ask again later.\r\n/EX\r\n"
            f"SP G0SYS < {own}\r\nQSL server failed\r\n"
            "The QSL server could not answer a request from G4XYZ:\r\n"
            f"{line}\r\n/EX\r\n").encode()


def test_failures_tell_both_sides(args, root):
    """Each case: status 0, the reason on stderr in one line, and in
    MAIL.IN a notice for the station that asked and one for the sysop
    holding that same line; the temporary file is gone."""

    def remove(path):
        return lambda scene: os.remove(getattr(scene, path))

    def fifo(scene):
        os.remove(scene.database)
        os.mkfifo(scene.database)

    def crlf(scene):
        # Every line ended by CR LF: the sender is G4XYZ, not "G4XYZ\r".
        with open(scene.request, "wb") as f:
            f.write(b"SP QSL < G4XYZ\r\nAny cards?\r\n= K1ABC\r\n\r\n/EX\r\n")

    def unreadable(scene):
        os.chmod(scene.database, 0o600)

    cases = [
        # name, spoil, extra arguments, fake orvane, own call, reason
        ("no ORVANE.CNF", remove("config"), [], None, "GB7QSL",
         "no ORVANE.CNF in {spool}"),
        ("callsign not set", lambda s: s.write_config(args.station, "N0CALL"), [], None,
         "GB7QSL", "no station callsign in ORVANE.CNF (its first value is still 'N0CALL')"),
        ("station directory missing", lambda s: shutil.rmtree(s.station), [], None, "F6KQB",
         "station directory {station}: No such file or directory"),
        ("database is a named pipe", fifo, [], None, "F6KQB",
         "the database {database} is not a regular file"),
        ("ORVANE.CNF too large", lambda s: open(s.config, "ab").write(b"#" * 65536 + b"\n"), [],
         None, "F6KQB", "ORVANE.CNF in {spool} is larger than 65536 bytes"),
        ("orvane missing", None, [], "/nonexistent/orvane", "F6KQB",
         "cannot start /nonexistent/orvane: No such file or directory"),
        ("orvane fails", None, [], "exit 4", "F6KQB", "orvane ended with status 4"),
        ("orvane fails on a CR LF request", crlf, [], "exit 4", "F6KQB",
         "orvane ended with status 4"),
        ("orvane cannot write MAIL.IN", None, [], "exit 1", "F6KQB",
         "orvane could not write its reply to MAIL.IN"),
        ("orvane hangs", None, ["--time-limit", "1"], "sleep 30", "F6KQB",
         "orvane did not end within 1 seconds and was stopped"),
        # The board stands still meanwhile: what the board itself runs,
        # without --time-limit, must stop orvane well within a second.
        ("orvane hangs, default limit", None, [], "sleep 30", "F6KQB",
         "orvane did not end within 0.5 seconds and was stopped"),
    ]
    if AS_ROOT:
        cases.append(("database the board side cannot read", unreadable, [], None, "F6KQB",
                      "cannot read the database {database}: Permission denied"))
    for number, (name, spoil, extra, fake, own, reason) in enumerate(cases):
        scene = Scene(os.path.join(root, str(number)), args)
        if spoil:
            spoil(scene)
        orvane = fake if fake is None or fake.startswith("/") else scene.fake_orvane(fake)
        result = scene.run(*extra, orvane=orvane)
        reason = reason.format(spool=scene.spool, station=scene.station,
                               database=scene.database)
        check(result.returncode == 0, f"{name}: status {result.returncode}, {result.stderr!r}")
        check(result.stderr == f"orvane-fbb: {reason}\n", f"{name}: stderr {result.stderr!r}")
        check(scene.mail() == expected_notices(own, reason),
              f"{name}: MAIL.IN holds {scene.mail()!r}")
        check(not os.path.exists(scene.request), f"{name}: temporary file left")
        check(not os.path.exists(os.path.join(scene.spool, "ORVANE.SRV")),
              f"{name}: ORVANE.SRV left")


def test_nobody_to_tell(args, root):
    """Without a spool directory, or without the user to become, nothing is
    written: status 1 and the reason on stderr, for the board to report."""
    scene = Scene(root, args)
    shutil.rmtree(scene.spool)
    result = scene.run()
    check(result.returncode == 1 and result.stderr ==
          f"orvane-fbb: cannot enter {scene.spool}: No such file or directory\n",
          f"no spool: status {result.returncode}, {result.stderr!r}")
    check(not os.path.exists(scene.request), "no spool: temporary file left")
    if AS_ROOT:
        # Started as root and unable to become the board side's user: it
        # writes nothing at all, as root.
        scene = Scene(os.path.join(root, "user"), args)
        command = [args.server, "--user", "no-such-user-qsl", "--spool", scene.spool,
                   scene.request]
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        check(result.returncode == 1 and result.stderr ==
              "orvane-fbb: no user no-such-user-qsl to run as\n",
              f"unknown user: status {result.returncode}, {result.stderr!r}")
        check(os.listdir(scene.spool) == ["ORVANE.CNF"], f"unknown user: {os.listdir(scene.spool)}")


def test_unwritable_mail_waits(args, root):
    """MAIL.IN that the board side may not write (root's, left by a job run
    as root, until the board takes it in): the reply is kept in the spool,
    the sysop's notice too, and the board reports the server's failure;
    the next request sends them once, before its own reply."""
    scene = Scene(root, args)
    if AS_ROOT:
        with open(scene.import_file, "wb"):
            pass
        os.chmod(scene.import_file, 0o600)  # root's
    else:
        os.mkdir(scene.import_file)  # nobody appends to that
    result = scene.run()
    kept = os.path.join(scene.spool, "UNSENT.MSG")
    check(result.returncode == 1, f"kept reply: status {result.returncode}, {result.stderr!r}")
    check(result.stderr.startswith(
        "orvane: cannot write the reply to G4XYZ to MAIL.IN; it is kept in UNSENT.MSG for the next run\n"
        "orvane-fbb: orvane could not write its reply to MAIL.IN; it is kept in UNSENT.MSG"),
        f"kept reply: stderr {result.stderr!r}")
    waiting = open(kept, "rb").read()
    check(waiting.startswith(b"SP G4XYZ < F6KQB\r\n") and b"\r\nSP G0SYS < F6KQB\r\n" in waiting
          and waiting.count(b"\r\n/EX\r\n") == 2, f"UNSENT.MSG holds {waiting!r}")
    check(os.stat(kept).st_mode & 0o777 == 0o600, "UNSENT.MSG is not 0600")

    if AS_ROOT:
        os.remove(scene.import_file)
    else:
        os.rmdir(scene.import_file)
    with open(scene.request, "wb") as f:
        f.write(b"SP QSL < G4XYZ\nAny cards?\n= K1ABC\r\n\n/EX\n")
    result = scene.run()
    check(result.returncode == 0 and result.stderr == "orvane: 2 kept replies sent\n",
          f"next request: status {result.returncode}, {result.stderr!r}")
    mail = scene.mail()
    check(mail.startswith(waiting) and mail[len(waiting):].startswith(b"SP G4XYZ < F6KQB\r\n")
          and mail.count(b"\r\n/EX\r\n") == 3, f"next request: MAIL.IN holds {mail!r}")
    check(not os.path.exists(kept), "UNSENT.MSG left after it was sent")


def test_orvane_run_as_root_leaves_nothing_roots(args, root):
    """orvane started by hand as root in the spool writes as the spool's
    owner: nothing it leaves there is root's, for the next request to fail
    on."""
    if not AS_ROOT:
        return
    scene = Scene(root, args)
    with open(os.path.join(scene.spool, "REQ"), "wb") as f:
        f.write(b"SP QSL < G4XYZ\nAny cards?\n= K1ABC\r\n\n/EX\n")
    result = subprocess.run([args.orvane, "REQ"], cwd=scene.spool, capture_output=True, text=True,
                            timeout=60)
    check(result.returncode == 0 and result.stderr == "",
          f"orvane as root: status {result.returncode}, {result.stderr!r}")
    owner = pwd.getpwnam(RUN_AS).pw_uid
    written = [n for n in os.listdir(scene.spool) if n not in ("ORVANE.CNF", "REQ")]
    check("MAIL.IN" in written and "NOTICES.DAT" in written, f"orvane as root wrote {written}")
    for name in written:
        st = os.stat(os.path.join(scene.spool, name))
        check(st.st_uid == owner, f"orvane as root left {name} of uid {st.st_uid}")


def test_request_copy_is_private(args, root):
    """ORVANE.SRV, the request handed to orvane, is private mail: 0600."""
    scene = Scene(root, args)
    seen = os.path.join(scene.spool, "mode")  # the spool is the board side's
    orvane = scene.fake_orvane(f"stat -c %a ORVANE.SRV > {seen}")
    result = scene.run(orvane=orvane)
    check(result.returncode == 0, f"request copy: status {result.returncode}, {result.stderr!r}")
    mode = open(seen).read().strip() if os.path.exists(seen) else None
    check(mode == "600", f"ORVANE.SRV had mode {mode} while orvane ran")


def test_other_files_are_left(args, root):
    """A file that is not one of the board's temporary files is answered
    and left where it is."""
    scene = Scene(root, args)
    notes = os.path.join(scene.board_data, "notes.txt")
    os.rename(scene.request, notes)
    scene.request = notes
    result = scene.run()
    check(result.returncode == 0 and os.path.exists(notes),
          f"notes.txt: status {result.returncode}, still there: {os.path.exists(notes)}")
    check(scene.mail().startswith(b"SP G4XYZ < F6KQB\r\n"), f"notes.txt: {scene.mail()[:40]!r}")


def test_stop_reaches_what_orvane_started(args, root):
    """The time limit stops orvane's whole process group: nothing it started
    goes on writing after orvane-fbb has ended and told both sides."""
    scene = Scene(root, args)
    late = os.path.join(scene.spool, "late")
    orvane = scene.fake_orvane(f"(sleep 1; echo late > {late}) & sleep 30")
    result = scene.run(orvane=orvane)
    check(result.returncode == 0 and "was stopped" in result.stderr,
          f"stopped orvane: status {result.returncode}, {result.stderr!r}")
    time.sleep(2)
    check(not os.path.exists(late), "a process orvane started outlived the stop")


def test_stopped_run_leaves_no_board_lock(args, root):
    """orvane stopped while it held the board's lock MAIL.lck: the lock goes
    with it, or the board would import nothing for an hour; a lock that was
    there before the run is someone else's and stays."""
    for number, before in enumerate((False, True)):
        scene = Scene(os.path.join(root, str(number)), args)
        lock = os.path.join(scene.spool, "MAIL.lck")
        if before:
            open(lock, "w").close()
        orvane = scene.fake_orvane(f"[ -e {lock} ] || : > {lock}; exec sleep 30")
        result = scene.run(orvane=orvane)
        reason = "orvane did not end within 0.5 seconds and was stopped"
        check(result.returncode == 0 and result.stderr == f"orvane-fbb: {reason}\n",
              f"lock made before: {before}: status {result.returncode}, {result.stderr!r}")
        check(scene.mail() == expected_notices("F6KQB", reason),
              f"lock made before: {before}: MAIL.IN holds {scene.mail()!r}")
        check(os.path.exists(lock) == before,
              f"lock made before: {before}: MAIL.lck {'gone' if before else 'left'}")


def test_orvane_runs_without_roots_ids(args, root):
    """Started as root with supplementary groups, as the board is, orvane-fbb
    runs orvane with every user and group id the board side's user's (real,
    effective, saved, file system) and no supplementary group."""
    if not AS_ROOT:
        check(not IN_CI, "the privilege test needs root in CI")
        return
    scene = Scene(root, args)
    ids = os.path.join(scene.spool, "ids")
    orvane = scene.fake_orvane(f"grep -E '^(Uid|Gid|Groups):' /proc/self/status > {ids}")
    command = [scene.server, "--user", RUN_AS, "--spool", scene.spool, "--orvane", orvane,
               scene.request]
    result = subprocess.run(command, cwd=scene.board_data, capture_output=True, text=True,
                            env={"PATH": "/usr/bin:/bin", "FBBCONF": scene.fbb_conf},
                            timeout=60, preexec_fn=lambda: os.setgroups([0, 4, 27, 100]))
    check(result.returncode == 0, f"ids: status {result.returncode}, {result.stderr!r}")
    user = pwd.getpwnam(RUN_AS)
    uid, gid = str(user.pw_uid), str(user.pw_gid)
    seen = open(ids).read().split("\n") if os.path.exists(ids) else []
    fields = {line.split(":")[0]: line.split(":")[1].split() for line in seen if ":" in line}
    check(fields.get("Uid") == [uid] * 4, f"orvane's user ids: {fields.get('Uid')}")
    check(fields.get("Gid") == [gid] * 4, f"orvane's group ids: {fields.get('Gid')}")
    check(fields.get("Groups") == [], f"orvane's supplementary groups: {fields.get('Groups')}")


def test_board_descriptors_stay_the_boards(args, root):
    """What the board left open, such as its log, is closed before orvane
    runs: the board side cannot write through it."""
    scene = Scene(root, args)
    board_log = os.path.join(root, "fbblog")
    with open(board_log, "w") as f:
        f.write("board\n")
    # Descriptor 3, the first after the standard three, and a later one.
    fd = os.open(board_log, os.O_WRONLY | os.O_APPEND)
    for number in (3, 9):
        if fd != number:
            os.dup2(fd, number)
    if fd not in (3, 9):
        os.close(fd)
    try:
        orvane = scene.fake_orvane("{ echo written by orvane >&3; echo written by orvane >&9; } 2>/dev/null; exit 0")
        command = [scene.server, "--spool", scene.spool, "--orvane", orvane, scene.request]
        if AS_ROOT:
            command[1:1] = ["--user", RUN_AS]
        result = subprocess.run(command, cwd=scene.board_data, capture_output=True, text=True,
                                env={"PATH": "/usr/bin:/bin", "FBBCONF": scene.fbb_conf},
                                timeout=60, pass_fds=(3, 9))
    finally:
        os.close(3)
        os.close(9)
    check(result.returncode == 0, f"inherited descriptor: status {result.returncode}, {result.stderr!r}")
    check(open(board_log).read() == "board\n",
          f"the board's open log was written by the board side: {open(board_log).read()!r}")


def test_command_line(args, root):
    for argv in ([], ["a", "b"], ["--time-limit", "0", "x"], ["--time-limit", "1s", "x"]):
        result = subprocess.run([args.server, *argv], capture_output=True, text=True)
        check(result.returncode == 2 and result.stderr.startswith("usage: "),
              f"command line {argv}: status {result.returncode}, {result.stderr!r}")
    result = subprocess.run([args.server, "--version"], capture_output=True, text=True)
    check(result.returncode == 0 and len(result.stdout.splitlines()) == 1,
          f"--version: {result.returncode} {result.stdout!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--station", required=True)
    args = parser.parse_args()
    for name in ("orvane", "server", "station"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        for number, test in enumerate((test_answers_request, test_failures_tell_both_sides,
                                       test_nobody_to_tell, test_unwritable_mail_waits,
                                       test_request_copy_is_private,
                                       test_orvane_run_as_root_leaves_nothing_roots,
                                       test_other_files_are_left,
                                       test_stop_reaches_what_orvane_started,
                                       test_stopped_run_leaves_no_board_lock,
                                       test_orvane_runs_without_roots_ids,
                                       test_board_descriptors_stay_the_boards,
                                       test_command_line)):
            directory = os.path.join(root, str(number))
            os.makedirs(directory)
            test(args, directory)
    print("server tests", "failed" if FAILURES else "passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
