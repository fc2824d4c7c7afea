#!/usr/bin/env python3
"""orvane-bulletin behind a real LinFBB board.

Builds the throwaway board of board_test.py on a station of a few hundred
callsigns, lets the bureau's bulletins through the board's reject.sys with
the package's exception line, and posts the month's bulletin in parts of a
small size. A station then logs in over telnet, lists the bulletins, reads
every part, and the callsigns and counts read back must be the database's.
A second run in the month adds no bulletin, a --force run adds them again;
without the exception line the board holds the parts instead of listing
them.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when the board
or unshare is missing).
"""

import glob
import os
import random
import re
import subprocess
import sys
import time

from board_test import Failure, Telnet, check, find_name, log, run_board

OWN = "F6ZZZ"
ADDRESS = "QSL"
MAX_BYTES = 1500
EXCEPTION_FILE = "reject.sys.qsl"


# --- the station ------------------------------------------------------------------

def make_database(path, n=300, seed=11):
    """n callsigns in the file's order, most with cards, some with none or
    a negative count; plus entries the bulletin leaves out. Returns the
    (callsign, count) pairs it must list, in file order."""
    rng = random.Random(seed)
    prefixes = ["DL", "F", "G", "EA", "I", "OK", "ON", "PA", "SP", "W", "VE", "JA", "HB9", "OE"]
    calls = set()
    while len(calls) < n:
        calls.add(f"{rng.choice(prefixes)}{rng.randint(1, 9)}"
                  f"{''.join(rng.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZ') for _ in range(rng.randint(1, 3)))}")
    entries = []
    for call in calls:
        count = rng.choice([0, -2] + list(range(1, 40)) + [120, 1500])
        entries.append(f"{call};{count}")
    entries.append("ABCDEFGHIJKL;9")  # no room for the count: reads as 0
    entries.append("ABCDEFGHIJKLMN")  # no ";" at all
    data = b"".join(e.encode("cp437")[:13].ljust(13, b" ") for e in entries)
    data = b"".join(sorted(data[i:i + 13] for i in range(0, len(data), 13)))
    with open(path, "wb") as f:
        f.write(data)
    listed = []
    for start in range(0, len(data), 13):
        call, semicolon, count = data[start:start + 13].decode("cp437").partition(";")
        if semicolon and count.strip() and int(count) > 0:
            listed.append((call, int(count)))
    return listed


def set_own_call(config_path, call):
    lines = open(config_path, "rb").read().decode("cp437").splitlines(keepends=True)
    for i, line in enumerate(lines):
        if not line.startswith("#"):
            lines[i] = call + "\r\n"
            break
    with open(config_path, "wb") as f:
        f.write("".join(lines).encode("cp437"))


def exception_line(source):
    """The package's line, for this station's own callsign and address."""
    for line in open(source).read().splitlines():
        if line.startswith("!L B "):
            fields = line.split()
            fields[2], fields[4] = OWN, ADDRESS
            return " ".join(fields)
    raise Failure(f"{source} holds no !L B line")


def set_reject(board, line):
    """The board's reject.sys with `line` above its "L B * * * * 0", or the
    stock file when `line` is None."""
    path = os.path.join(board.root, "etc", "reject.sys")
    stock = open("/etc/ax25/fbb/reject.sys").read().splitlines()
    out = []
    for row in stock:
        if line and row.split() == ["L", "B", "*", "*", "*", "*", "0"]:
            out.append(line)
        out.append(row)
    check(not line or line in out, "the stock reject.sys holds no L B * * * * 0 line")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


# --- the program ------------------------------------------------------------------

def run_bulletin(bulletin, station, *args):
    result = subprocess.run([bulletin, "--settings", os.path.join(station, "bulletin.conf"), *args],
                            cwd=station, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    out, err = result.stdout.decode("cp437"), result.stderr.decode("cp437")
    log(f"orvane-bulletin {' '.join(args)}: status {result.returncode}: {out.strip()} {err.strip()}")
    check(result.returncode == 0, f"orvane-bulletin {args} ended with {result.returncode}: {err}")
    return out


def wait_imported(board, timeout=150):
    """The board deletes its import file once it has taken it in."""
    deadline = time.monotonic() + timeout
    while find_name(board.station, "MAIL.IN") is not None:
        check(board.process.poll() is None, f"xfbbd ended:\n{board.log_tail()}")
        check(time.monotonic() < deadline,
              f"MAIL.IN not imported within {timeout} s\n{board.log_tail()}")
        time.sleep(0.5)


def bulletins(board):
    return [m for m in board.messages() if m[1] == "B" and m[4] == ADDRESS]


def held_files(board):
    return sorted(glob.glob(os.path.join(board.data, "mail", "**", "*.hld"), recursive=True))


# --- a station reads them ---------------------------------------------------------

def list_bulletins(port):
    station = Telnet(port, "G4XYZ")
    station.send("LB")
    listing = station.expect_prompt()
    station.bye()
    return listing


def read_parts(port, numbers):
    """Every part read with R: (subject, body lines) by message number."""
    station = Telnet(port, "G4XYZ")
    parts = {number: station.read(number) for number in numbers}
    station.bye()
    return parts


ROW = re.compile(r"^(\S+) +(\d+)(?:  (\S+) +(\d+))*$")


def calls_of(body):
    """The callsign and count pairs of a part's rows."""
    pairs = []
    for line in body:
        if ROW.match(line):
            words = line.split()
            pairs += [(words[i], int(words[i + 1])) for i in range(0, len(words), 2)]
    return pairs


def check_read_back(board, numbers, listed, posted):
    listing = list_bulletins(board.port)
    for number in numbers:
        check(re.search(rf"^{number} +B", listing, re.M),
              f"LB does not list bulletin #{number}: {listing!r}")
    parts = read_parts(board.port, numbers)
    read_back, sizes = [], []
    total = len(numbers)
    for k, number in enumerate(sorted(numbers), 1):
        subject, body = parts[number]
        check(subject.startswith(f"Cards waiting at {OWN} ") and f"({k}/{total}) " in subject,
              f"bulletin #{number}: subject {subject!r}")
        check(len(subject) <= 60, f"bulletin #{number}: subject of {len(subject)} characters")
        pairs = calls_of(body)
        first, last = pairs[0][0], pairs[-1][0]
        check(subject.endswith(f" {first}-{last}") or subject.endswith(f" {first}"),
              f"bulletin #{number}: subject {subject!r} does not name {first}-{last}")
        check(f"Part {k}/{total}: {len(pairs)} callsign" in "\n".join(body),
              f"bulletin #{number}: no part total in {body}")
        read_back += pairs
        sizes.append(sum(len(line) + 2 for line in body))
    check(read_back == listed,
          f"the callsigns read back differ from the database's: {len(read_back)} read, "
          f"{len(listed)} listed; first difference at "
          f"{next((i for i, (a, b) in enumerate(zip(read_back, listed)) if a != b), None)}")
    cards = sum(count for _, count in listed)
    check(all(f"In all: {len(listed)} callsigns, {cards} cards" in "\n".join(parts[n][1])
              for n in numbers), "a part lacks the total of the whole list")
    check(posted == total, f"orvane-bulletin posted {posted} parts, the board lists {total}")
    log(f"read back over telnet: {total} parts, bodies of {min(sizes)}-{max(sizes)} bytes, "
        f"{len(read_back)} callsigns and {cards} cards as in ORVANE.DAT")


def posted_count(output):
    found = re.search(r"Posted (\d+) bulletins", output)
    check(found, f"orvane-bulletin did not post parts: {output!r}")
    return int(found.group(1))


def wait_listed(board, before, count, timeout=150):
    deadline = time.monotonic() + timeout
    while True:
        new = [m for m in bulletins(board) if m[0] not in before]
        if len(new) >= count:
            return new
        check(time.monotonic() < deadline,
              f"{len(new)} of {count} bulletins stored within {timeout} s\n{board.log_tail()}")
        time.sleep(0.5)


def run_cases(board, bulletin, listed, exception):
    station = board.station
    # 1. Posted before the board starts: it imports the file at start-up.
    set_reject(board, exception)
    posted = posted_count(run_bulletin(bulletin, station, "--max-bytes", str(MAX_BYTES)))
    board.start()
    log(f"board started: xfbbd pid {board.process.pid}, reject.sys with {exception!r}")
    wait_imported(board)
    first = wait_listed(board, set(), posted)
    check(all(m[3] == OWN and m[2] != "H" for m in first),
          f"the bulletins are not from {OWN}: {first}")
    check(not held_files(board), f"bulletins held despite the exception line: {held_files(board)}")
    check_read_back(board, [m[0] for m in first], listed, posted)

    # 2. A second run in the month posts nothing; the board lists no more.
    out = run_bulletin(bulletin, station, "--max-bytes", str(MAX_BYTES))
    check("posted already" in out and find_name(station, "MAIL.IN") is None,
          f"the second run posted: {out!r}")
    time.sleep(62 - time.time() % 60)  # past the board's next import
    check(len(bulletins(board)) == posted, f"the board lists more bulletins: {bulletins(board)}")

    # 3. --force posts it again under new IDs, and the board takes them.
    before = {m[0] for m in bulletins(board)}
    forced = posted_count(run_bulletin(bulletin, station, "--force", "--max-bytes", str(MAX_BYTES)))
    wait_imported(board)
    again = wait_listed(board, before, forced)
    check_read_back(board, [m[0] for m in again], listed, forced)
    log(f"second run: nothing posted; --force: {forced} more bulletins listed")

    # 4. Without the exception line, the board holds every part.
    board.stop()
    set_reject(board, None)
    stored = len(bulletins(board))
    out = run_bulletin(bulletin, station, "--force", "--max-bytes", str(MAX_BYTES))
    held = posted_count(out)
    board.start()
    wait_imported(board)
    deadline = time.monotonic() + 60
    while len(held_files(board)) < held and time.monotonic() < deadline:
        time.sleep(0.5)
    check(len(held_files(board)) == held,
          f"{len(held_files(board))} held files for {held} parts: {held_files(board)}")
    bids = re.search(r"\(([0-9A-Z ]+)\)", out).group(1).split()
    held_bids = sorted(bid for bid in bids for path in held_files(board)
                       if bid.encode() in open(path, "rb").read())
    check(held_bids == sorted(bids), f"the held files are not the parts {bids}: {held_bids}")
    check(len(bulletins(board)) == stored, f"held parts were stored: {bulletins(board)}")
    listing = list_bulletins(board.port)
    check(len(re.findall(r"^\d+ +B", listing, re.M)) == stored,
          f"LB lists other bulletins than the {stored} stored: {listing!r}")
    log(f"stock reject.sys: {held} parts held ({len(held_files(board))} .hld files), none listed")


def add_arguments(parser):
    parser.add_argument("--bulletin", required=True, help="orvane-bulletin")
    parser.add_argument("--exception", required=True, help="the package's reject.sys line")


def main():
    def cases(board, args):
        # The station and reject.sys are set up with the board stopped, and
        # the first bulletin posted before it starts again.
        board.stop()
        set_own_call(find_name(board.station, "ORVANE.CNF"), OWN)
        listed = make_database(find_name(board.station, "ORVANE.DAT"))
        with open(os.path.join(board.station, "bulletin.conf"), "w") as f:
            f.write(f"to = {ADDRESS}\nbefore = Cards are waiting here for:\nbefore =\n"
                    "after =\nafter = 73 de the bureau\n")
        log(f"station {OWN}: {len(listed)} callsigns with cards in ORVANE.DAT")
        run_cases(board, os.path.abspath(args.bulletin), listed,
                  exception_line(os.path.abspath(args.exception)))
    return run_board(cases, script=__file__, add_arguments=add_arguments)


if __name__ == "__main__":
    sys.exit(main())
