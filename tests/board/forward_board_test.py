#!/usr/bin/env python3
"""A reply goes back the way the request came, between two real boards.

Two throwaway LinFBB boards in one private network namespace forward to
each other over loopback telnet, a pass every minute: the bureau's board
GB7QSL (with the QSL server) and its neighbour G4BBS.GBR.EU. The station
G4VIS logs in at the bureau's board once, so that the bureau's White Pages
name that board as its home; then it asks from its own board, with
`SP QSL @ GB7QSL`. The reply must be addressed back to the origin that the
request's last R: line names, forwarded there, and read by G4VIS on its
own board, line for line as orvane composes it. Addressed to the station
alone, the bureau's board would keep it. A local request is still answered
without a route.

The forward passes take a minute or two each way: the whole test takes
two to five minutes.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when the board
or unshare is missing).
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import (IN_CI, SKIPPED, Board, Failure, Telnet, bring_loopback_up,  # noqa: E402
                        check, find_name, find_tool, log, own_call,
                        reexec_in_network_namespace, split_messages)

BUREAU, BUREAU_PORT = "GB7QSL", 6300
NEIGHBOUR, NEIGHBOUR_ADDRESS, NEIGHBOUR_PORT = "G4BBS", "G4BBS.GBR.EU", 6301
STATION = "G4VIS"
# A forward pass every minute, each way: the request there and the reply
# back take one or two passes each.
FORWARD_WAIT = 300


def forward_to(board, callsign, neighbour, neighbour_port, server):
    """Turns a board built by Board.build into one that forwards, every
    minute, to `neighbour` on loopback telnet: its callsign, a pass every
    minute on its telnet port, the neighbour in bbs.sys and forward.sys."""
    with open(board.conf) as f:
        conf = f.read()
    conf = conf.replace("callsign = GB7QSL.GBR.EU", f"callsign = {callsign}")
    if not server:
        conf = re.sub(r"(?m)^server = .*\n", "", conf)
    with open(board.conf, "w") as f:
        f.write(conf)
    config = os.path.join(board.root, "etc")
    port_sys = os.path.join(config, "port.sys")
    with open(port_sys) as f:
        ports = f.read()
    with open(port_sys, "w") as f:
        f.write(ports.replace(" 00/60 TU Telnet", " 00/01 TU Telnet"))
    with open(os.path.join(config, "bbs.sys"), "w") as f:
        f.write(f"01 {neighbour}\n")
    mycall = callsign.split(".")[0]
    with open(os.path.join(config, "forward.sys"), "w") as f:
        f.write(f"A {neighbour}\n  P A\n  C C {neighbour} 127.0.0.1 {neighbour_port}\n"
                f"  V {mycall}$W\n  B {neighbour}\n  F {neighbour}\n  G GBR\n--------\n")


def route_of(board, number):
    """The route ("@" field) of message `number` in the board's index."""
    data = open(os.path.join(board.data, "dirmes.sys"), "rb").read()
    for start in range(222, len(data), 222):
        record = data[start:start + 222]
        if int.from_bytes(record[2:10], "little", signed=True) == number:
            return record[33:74].split(b"\0")[0].decode("cp437")
    return None


def wait_for(what, find, boards, timeout):
    deadline = time.monotonic() + timeout
    while True:
        found = find()
        if found:
            return found
        check(time.monotonic() < deadline, f"{what}: nothing within {timeout} s\n"
              + "\n".join(b.log_tail()[-1500:] for b in boards))
        time.sleep(1)


def expected_reply(board, orvane, request):
    """What orvane composes for `request` on a copy of the bureau's station."""
    reference = os.path.join(board.root, "reference")
    os.makedirs(reference, exist_ok=True)
    for name in os.listdir(board.station):
        path = os.path.join(board.station, name)
        if os.path.isfile(path) and name.upper() in ("ORVANE.CNF", "ORVANE.DAT"):
            shutil.copy2(path, reference)
    with open(os.path.join(reference, "REQUEST.TMP"), "wb") as f:
        f.write(request.encode("cp437"))
    for name in os.listdir(reference):
        if name.upper() in ("MAIL.IN", "NOTICES.DAT") or re.fullmatch(r"(?i)qsl\d{4}\.rpt", name):
            os.remove(os.path.join(reference, name))
    subprocess.run([orvane, "REQUEST.TMP"], cwd=reference, check=True, timeout=30)
    mail = open(find_name(reference, "MAIL.IN"), "rb").read().decode("cp437")
    return split_messages(mail)[-1]


def run_cases(bureau, neighbour, orvane):
    own = own_call(find_name(bureau.station, "ORVANE.CNF"))

    # The station once logged in at the bureau's board: its White Pages
    # now name that board as the station's home.
    Telnet(bureau.port, STATION).bye()
    log(f"{STATION} logged in once at {BUREAU}")

    body = ["Any cards for me?", "= F5ABC"]
    station = Telnet(neighbour.port, STATION)
    station.send_private(f"QSL @ {BUREAU}", "QSL cards?", body)
    station.bye()
    log(f"request sent on {NEIGHBOUR}: SP QSL @ {BUREAU} from {STATION}")

    def reply_at_bureau():
        return [m for m in bureau.messages() if m[4] == STATION and m[3] == own[:6]]
    reply = wait_for(f"the request forwarded to {BUREAU} and answered", reply_at_bureau,
                     (bureau, neighbour), FORWARD_WAIT)[0]
    route = route_of(bureau, reply[0])
    check(route is not None and route.split(".")[0] == NEIGHBOUR,
          f"the reply on {BUREAU} is routed @ {route!r}, not @ {NEIGHBOUR_ADDRESS}")
    log(f"server ran on {BUREAU}: reply #{reply[0]} to {STATION} @ {route}")

    def reply_at_home():
        return [m for m in neighbour.messages() if m[4] == STATION and m[3] == own[:6]]
    home = wait_for(f"the reply forwarded back to {NEIGHBOUR}", reply_at_home,
                    (bureau, neighbour), FORWARD_WAIT)[0]
    log(f"reply forwarded to {NEIGHBOUR} as #{home[0]}")

    station = Telnet(neighbour.port, STATION)
    listing = station.list_mine()
    check(re.search(rf"^{home[0]} +P", listing, re.M), f"LM on {NEIGHBOUR} does not list it: {listing!r}")
    subject, lines = station.read(home[0])
    station.bye()
    # The request as the bureau's server got it: the routing lines of both
    # boards, then the body; the reply lines do not depend on them.
    expected = expected_reply(
        bureau, orvane, f"SP QSL < {STATION}\nQSL cards?\n"
        f"R:261224/1933Z @:{NEIGHBOUR_ADDRESS} #:1\r\n" + "".join(l + "\r\n" for l in body) + "\n/EX\n")
    check(expected[0] == f"SP {STATION} @ {NEIGHBOUR_ADDRESS} < {own}", f"orvane's reply line {expected[0]!r}")
    check(subject == expected[1], f"subject {subject!r}, expected {expected[1]!r}")
    # A forwarded message is shown after its path and addresses.
    check(f"To  : {STATION}@{NEIGHBOUR_ADDRESS}" in lines, f"no To line for {STATION}@{NEIGHBOUR_ADDRESS}: {lines}")
    text = list(lines)
    while text and re.match(r"(R:|Path: |From: |To  : |$)", text[0]):
        text.pop(0)
    check(text == expected[2:-1], f"{STATION} read on {NEIGHBOUR}:\n" + "\n".join(lines)
          + "\n--- expected ---\n" + "\n".join(expected[2:-1]))
    log(f"{STATION} read its reply on its own board {NEIGHBOUR}: {len(text)} lines as orvane composes them")

    # A local request on the bureau's board: answered as to a local station.
    before = {m[0] for m in bureau.messages()}
    local = Telnet(bureau.port, "G3LOC")
    local.send_private("QSL", "QSL cards?", ["= F5ABC"])
    local.bye()

    def local_reply():
        return [m for m in bureau.messages() if m[0] not in before and m[4] == "G3LOC"]
    answer = wait_for("the local request answered", local_reply, (bureau,), 60)[0]
    check(route_of(bureau, answer[0]) == "", f"the local reply is routed @ {route_of(bureau, answer[0])!r}")
    log(f"local request answered on {BUREAU} without a route (#{answer[0]})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--server", required=True, help="the board's server program")
    parser.add_argument("--station", required=True, help="the demo station directory")
    parser.add_argument("--keep", action="store_true", help="keep the boards' trees")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    for name in ("orvane", "server", "station"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    xfbbd = find_tool("xfbbd")
    missing = [name for name, path in (("xfbbd (Debian package fbb)", xfbbd),
                                       ("unshare", find_tool("unshare"))) if path is None]
    if missing or not os.path.isdir("/etc/ax25/fbb"):
        text = "missing: " + ", ".join(missing or ["/etc/ax25/fbb"])
        log(("FAILED: " if IN_CI else "skipped: ") + text)
        return 1 if IN_CI else SKIPPED
    if not args.in_namespace:
        reexec_in_network_namespace(sys.argv[1:], __file__)
        # Two boards forwarding to each other need their fixed ports.
        log("FAILED: no private network namespace" if IN_CI else "skipped: no private network namespace")
        return 1 if IN_CI else SKIPPED
    bring_loopback_up()

    root = tempfile.mkdtemp(prefix="fwd.", dir="/tmp")
    boards = [Board(os.path.join(root, "b"), xfbbd, BUREAU_PORT),
              Board(os.path.join(root, "n"), xfbbd, NEIGHBOUR_PORT)]
    bureau, neighbour = boards
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    passed = False
    try:
        for board in boards:
            os.makedirs(board.root)
            board.build(args.server, args.orvane, args.station)
        forward_to(bureau, "GB7QSL.GBR.EU", NEIGHBOUR, NEIGHBOUR_PORT, server=True)
        forward_to(neighbour, NEIGHBOUR_ADDRESS, BUREAU, BUREAU_PORT, server=False)
        for board in boards:
            board.start()
        log(f"boards started: {BUREAU} on 127.0.0.1:{BUREAU_PORT} (xfbbd pid {bureau.process.pid}), "
            f"{NEIGHBOUR} on 127.0.0.1:{NEIGHBOUR_PORT} (pid {neighbour.process.pid}), "
            "forwarding to each other every minute in a private network namespace")
        run_cases(bureau, neighbour, args.orvane)
        passed = True
    except Failure as failure:
        log(f"FAILED: {failure}")
    except Exception:  # a broken step of the test itself: show where
        log("FAILED:\n" + traceback.format_exc())
    finally:
        for board in boards:
            board.stop()
        if passed and not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            log(f"boards' trees kept in {root}")
    log("forwarding cases passed" if passed else "forwarding test failed")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
