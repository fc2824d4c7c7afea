#!/usr/bin/env python3
"""Every way the QSL server can end, behind a real LinFBB board.

The board stands still while its server runs, and takes in MAIL.IN right
after it. Whatever orvane does (answers, ends with status 1, 2 or 3, is
killed, runs past orvane-fbb's limit, keeps its reply in UNSENT.MSG while
MAIL.IN is root's, sends the kept replies later), the board must go on as
it was: the same xfbbd, never started again, and the next station's login
served within a second of the request's end, each time. The asker waits
for the server itself, which orvane-fbb holds to its time limit and the
notices' short waits.

The board side runs as `nobody` here, so that a MAIL.IN of root's is one it
may not write, as in the package.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when the board
or unshare is missing).
"""

import os
import pwd
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import SERVER, Telnet, check, log, run_board  # noqa: E402

LOGIN_BOUND = 1.0  # seconds: the request's end to the next station's login
# The request's end to the asker's prompt: orvane-fbb's limit for orvane
# (0.5 s) and the notices' waits for the turn and the board's lock (0.3 s),
# with the board's own turn-around (about 0.4 s) and room for a busy
# machine. A board that closes its logins, or a server past its limit,
# takes tens of seconds.
PROMPT_BOUND = 2.0
BOARD_SIDE = "nobody"


def set_wrapper(board, orvane):
    """The server directory's qsl runs orvane-fbb as BOARD_SIDE with `orvane`."""
    wrapper = os.path.join(board.root, "sdir", "qsl")
    text = open(wrapper).read()
    text = re.sub(r"--user '[^']*'", f"--user '{BOARD_SIDE}'", text)
    text = re.sub(r"--orvane '[^']*'", f"--orvane '{orvane}'", text)
    with open(wrapper, "w") as f:
        f.write(text)


def fake_orvane(board, name, body):
    path = os.path.join(board.root, "bin", name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return path


def full_login(port, call, deadline):
    """Seconds from connecting until the board's command prompt; a board
    that closes the connection (no free channel) fails."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        seen = b""
        for marker, answer in ((b"Callsign :", call.encode() + b"\r"), (b"(H for help) >", b"B\r")):
            while marker not in seen:
                check(time.monotonic() < deadline, f"{call}: no {marker!r} within the bound; got {seen[-200:]!r}")
                connection.settimeout(max(0.05, deadline - time.monotonic()))
                try:
                    chunk = connection.recv(4096)
                except socket.timeout:
                    continue
                check(chunk, f"{call}: the board closed the login: {seen[-200:]!r}")
                seen += chunk
            connection.sendall(answer)
            seen = b""
    return time.monotonic() - started


class Cases:
    def __init__(self, board):
        self.board = board
        self.pid = board.process.pid
        self.senders = iter(f"M1{a}{b}" for a in "ABCDEFGHIJ" for b in "ABCDEFGHIJ")

    def request(self, what):
        """A request from a new station, and a new station logging in at
        once: the login, and the asker's prompt (which the board gives once
        its server has ended), within LOGIN_BOUND and PROMPT_BOUND of the
        request's end."""
        sender = next(self.senders)
        asking = Telnet(self.board.port, sender)
        asking.send(f"SP {SERVER}")
        asking.expect(b"Enter the title")
        asking.send("QSL cards?")
        asking.expect(b"Enter the text")
        asking.send("= F5ABC")
        ended = time.monotonic()
        asking.send("/EX")
        # The board runs its server before it serves anyone else: a login
        # begun at once waits for it.
        full_login(self.board.port, "M0NXT", ended + 5)
        login = time.monotonic() - ended
        # It answers the /EX with its prompt once its server has ended.
        stored = asking.expect_prompt(timeout=30)
        still = time.monotonic() - ended
        asking.bye()
        check("Mid:" in stored, f"{what}: the request was not stored: {stored!r}")
        log(f"{what}: the next login took {login:.2f} s, the asker's prompt {still:.2f} s "
            "from the request's end")
        check(login < LOGIN_BOUND and still < PROMPT_BOUND,
              f"{what}: the next login took {login:.2f} s, the asker's prompt {still:.2f} s\n"
              + self.board.log_tail())
        check(self.board.process.poll() is None and self.board.process.pid == self.pid,
              f"{what}: the board ended:\n{self.board.log_tail()}")
        return sender

    def messages_to(self, call):
        return [m for m in self.board.messages() if m[4] == call]

    def wait_for(self, call, count):
        deadline = time.monotonic() + 90
        while len(self.messages_to(call)) < count:
            check(time.monotonic() < deadline, f"{count} message(s) to {call} not imported within 90 s: "
                  f"{self.board.messages()}\n{self.board.log_tail()}")
            time.sleep(0.2)
        return self.messages_to(call)


def run_cases(board, args):
    side = pwd.getpwnam(BOARD_SIDE)
    os.chmod(board.root, 0o755)  # mkdtemp makes it 0700
    for name in os.listdir(board.station):
        os.chown(os.path.join(board.station, name), side.pw_uid, side.pw_gid)
    os.chown(board.station, side.pw_uid, side.pw_gid)
    cases = Cases(board)

    set_wrapper(board, args.orvane)
    asked = cases.request("answered")
    check(len(cases.wait_for(asked, 1)) == 1, f"answered: not one reply to {asked}")

    for what, body in (("status 1", "exit 1"), ("status 2", "exit 2"), ("status 3", "exit 3"),
                       ("killed", "kill -9 $$"), ("timed out", "exec sleep 30")):
        set_wrapper(board, fake_orvane(board, "orvane-" + what.replace(" ", "-"), body))
        cases.request(what)

    # The board's lock held all along (left by a program that was killed):
    # orvane waits for it and is stopped, and the notices go in after a
    # short wait of their own.
    lock = os.path.join(board.station, "MAIL.lck")
    with open(lock, "w"):
        pass
    cases.request("board's lock held")
    os.remove(lock)

    # MAIL.IN left as root's: the reply and the sysop's notice wait in
    # UNSENT.MSG; once root's file is gone, the next request sends them
    # before its own reply.
    set_wrapper(board, args.orvane)
    mail = os.path.join(board.station, "MAIL.IN")
    # Once the board has taken in the notices of the last case, and not
    # just before the minute, when it takes MAIL.IN in by itself.
    deadline = time.monotonic() + 90
    while os.path.exists(mail) or not 3 <= time.localtime().tm_sec <= 50:
        check(time.monotonic() < deadline, "the board does not take MAIL.IN in")
        time.sleep(0.2)
    subprocess.run(["install", "-m", "600", "-o", "root", "-g", "root", "/dev/null", mail], check=True)
    kept = cases.request("MAIL.IN root's")
    check(os.path.exists(os.path.join(board.station, "UNSENT.MSG")), "MAIL.IN root's: no UNSENT.MSG")
    if os.path.exists(mail):
        os.remove(mail)
    later = cases.request("kept replies sent")
    check(len(cases.wait_for(later, 1)) == 1 and len(cases.wait_for(kept, 1)) == 1,
          f"kept replies sent: not one reply each to {kept} and {later}: {board.messages()}")
    check(not os.path.exists(os.path.join(board.station, "UNSENT.MSG")), "UNSENT.MSG left after it was sent")
    # The board takes the next stations at once, for a while after too.
    for number in range(3):
        time.sleep(1)
        login = full_login(board.port, f"M0NX{'ABC'[number]}", time.monotonic() + 5)
        check(login < LOGIN_BOUND, f"a login {number + 1} s after: {login:.2f} s")
    check(board.process.pid == cases.pid and board.process.poll() is None, "the board was started again")
    log("every way the server ended: the same board, the next login within a second")


if __name__ == "__main__":
    sys.exit(run_board(run_cases, script=__file__))
