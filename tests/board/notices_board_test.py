#!/usr/bin/env python3
"""Cards-arrived notices behind a real LinFBB board.

A station asks and is answered with 0 cards, another asks with NOTICES-OFF;
the operator's kastryn, in a terminal under tmux, records three cards for
each; orvane-notices runs in the station directory. The first station logs
in over telnet and reads one notice saying 3, exactly as orvane-notices
composes it; a second run sends nothing, and the station that sent
NOTICES-OFF never gets a notice.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when the board
or unshare is missing).
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import (Run, Telnet, check, find_name, find_tool, log,  # noqa: E402
                        read_database, run_board, split_messages)

TOLD, OFF, TRIGGER = "HA5KDQ", "M0OFF", "G7TRG"  # HA5KDQ holds 0 cards in the demo station


class Kastryn:
    """The operator at kastryn in an 80x25 terminal of a private tmux server."""

    def __init__(self, kastryn, station, status_file):
        self.tmux = find_tool("tmux")
        check(self.tmux is not None, "tmux is missing (Debian package tmux)")
        self.socket = f"notices-board-{os.getpid()}"
        self.status_file = status_file
        self.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "k", "-c", station,
                 f"'{kastryn}'; echo $? > '{status_file}'; sleep 300")

    def run(self, *args):
        return subprocess.run([self.tmux, "-L", self.socket, "-f", "/dev/null", *args],
                              check=True, stdout=subprocess.PIPE, timeout=30).stdout.decode()

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "k")

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.screen():
            check(time.monotonic() < deadline,
                  f"kastryn's screen never showed {text!r}:\n{self.screen()}")
            time.sleep(0.05)

    def keys(self, *keys):
        self.run("send-keys", "-t", "k", *keys)

    def record(self, call, count):
        """Records `count` cards for `call` from the main menu."""
        self.wait_for("Record received cards")
        self.keys("Enter")
        self.wait_for("Callsign on the card")
        self.keys(call.lower(), "Enter")
        self.wait_for("Cards waiting for this callsign" if call != OFF else "New callsign")
        self.keys(str(count), "Enter")
        self.wait_for("Record received cards")

    def leave(self):
        self.keys("Escape")
        deadline = time.monotonic() + 20
        while not (os.path.exists(self.status_file) and open(self.status_file).read().strip()):
            check(time.monotonic() < deadline, f"kastryn did not end:\n{self.screen()}")
            time.sleep(0.05)
        status = open(self.status_file).read().strip()
        check(status == "0", f"kastryn ended with status {status}:\n{self.screen()}")

    def stop(self):
        subprocess.run([self.tmux, "-L", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def notices(args, board, *options):
    """One run of orvane-notices in the station directory."""
    done = subprocess.run([args.notices, "--settings", args.settings, *options],
                          cwd=board.station, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    out, err = done.stdout.decode("cp437"), done.stderr.decode("cp437")
    check(done.returncode == 0, f"orvane-notices {' '.join(options)} ended with "
          f"{done.returncode}: {out}{err}")
    log((err if "--dry-run" in options else out).strip())
    return out


def notices_to(board, run, call):
    return [m for m in board.messages() if m[4] == call and m[3] == run.own[:6]
            and m[5].startswith("QSL cards waiting")]


def trigger_import(run):
    """A request from a third station: the board imports MAIL.IN right
    after it has run the server, the notices with the reply."""
    before, expected = run.send(TRIGGER, "= " + TRIGGER)
    run.check_answered(TRIGGER, before, expected, others={TOLD, OFF})


def run_cases(board, args):
    run = Run(board, args.orvane)
    check(run.counts.get(TOLD) == 0, f"{TOLD} does not hold 0 cards in the demo station")

    # 1. Two stations ask; one answer says 0, the other station wants no notices.
    before, expected = run.send(TOLD, "= " + TOLD)
    body = run.check_answered(TOLD, before, expected)
    check(f"{TOLD:<14}   0 QSL" in body, f"{TOLD} was not answered with 0: {body}")
    before, expected = run.send(OFF, "= notices-off")
    body = run.check_answered(OFF, before, expected, others={TOLD})
    check(f"{'NOTICES-OFF':<14}   0 QSL" in body, f"{OFF}: NOTICES-OFF not answered as usual: {body}")
    asked = open(os.path.join(board.station, "NOTICES.DAT"), "rb").read().decode("cp437")
    log(f"NOTICES.DAT after the requests:\n{asked.rstrip()}")

    # 2. The operator records three cards for each.
    kastryn = Kastryn(args.kastryn, board.station, os.path.join(board.root, "kastryn.status"))
    try:
        kastryn.record(TOLD, 3)
        kastryn.record(OFF, 3)
        kastryn.leave()
    finally:
        kastryn.stop()
    database = find_name(board.station, "ORVANE.DAT")
    counts = read_database(database)
    check(counts.get(TOLD) == 3 and counts.get(OFF) == 3,
          f"kastryn did not leave 3 cards for {TOLD} and {OFF}: {counts.get(TOLD)}, {counts.get(OFF)}")
    shutil.copy2(database, os.path.join(run.reference, "ORVANE.DAT"))  # orvane's replies date it
    log(f"kastryn recorded 3 cards for {TOLD} and for {OFF}")

    # 3. The notices: one, to the station that did not say NOTICES-OFF.
    composed = split_messages(notices(args, board, "--dry-run"))
    check(len(composed) == 1 and composed[0][0] == f"SP {TOLD} < {run.own}",
          f"the dry run would not send one notice to {TOLD}: {composed}")
    check(f"{TOLD:<14}   3 QSL" in composed[0], f"the notice does not say 3: {composed[0]}")
    out = notices(args, board)
    check(out.startswith("orvane-notices: 1 notice sent"), f"orvane-notices: {out!r}")
    trigger_import(run)

    station = Telnet(board.port, TOLD)
    told = notices_to(board, run, TOLD)
    check(len(told) == 1, f"{TOLD} has {len(told)} notices, not 1: {board.messages()}")
    listing = station.list_mine()
    check(f"{told[0][0]} " in listing, f"{TOLD}: LM does not list the notice: {listing!r}")
    subject, body = station.read(told[0][0])
    station.bye()
    check(subject == composed[0][1], f"{TOLD}: the notice's title is {subject!r}, not {composed[0][1]!r}")
    check(body == composed[0][2:-1], f"{TOLD}: the notice read back differs:\n" + "\n".join(body)
          + "\n--- composed ---\n" + "\n".join(composed[0][2:-1]))
    log(f"{TOLD} read notice #{told[0][0]} over telnet: {subject!r}, {len(body)} lines, 3 cards")

    # 4. Told once: the next run sends nothing, and NOTICES-OFF held.
    out = notices(args, board)
    check(out.startswith("orvane-notices: 0 notices sent"), f"the second run: {out!r}")
    mail = find_name(board.station, "MAIL.IN")
    check(mail is None or "SP " + TOLD not in open(mail, "rb").read().decode("cp437"),
          "the second run wrote a notice")
    trigger_import(run)
    check(len(notices_to(board, run, TOLD)) == 1, f"{TOLD} was told twice: {board.messages()}")
    check(not notices_to(board, run, OFF), f"{OFF} sent NOTICES-OFF and was told: {board.messages()}")
    log(f"second run: no notice; {OFF} (NOTICES-OFF) got none")


def add_arguments(parser):
    parser.add_argument("--notices", required=True, help="orvane-notices")
    parser.add_argument("--kastryn", required=True, help="kastryn")
    parser.add_argument("--settings", required=True, help="the shipped bulletin.conf")


def main():
    def cases(board, args):
        for name in ("notices", "kastryn", "settings"):
            setattr(args, name, os.path.abspath(getattr(args, name)))
        run_cases(board, args)
    return run_board(cases, script=__file__, add_arguments=add_arguments)


if __name__ == "__main__":
    sys.exit(main())
