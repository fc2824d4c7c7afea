#!/usr/bin/env python3
"""Long reply lines behind a real LinFBB board.

The board reads an imported line in pieces of 79 bytes and takes "/EX" or
"/AB" at the start of any piece (bytes 1, 80, 159, ... of the line) for the
end or the discard of the message. A station whose configured texts hold
such a marker at one of those bytes must still get its reply whole, exactly
as orvane composes it.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when the board
or unshare is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import Run, check, find_name, log, own_call, pick_calls, run_board  # noqa: E402

PIECE = 79


def ends_message(line):
    return any(line[at:at + 3].upper() in ("/EX", "/AB") for at in range(0, len(line), PIECE))


def run_cases(board, args):
    config = find_name(board.station, "ORVANE.CNF")
    own = own_call(config)
    with open(config, "wb") as f:
        f.write("\r\n".join([
            "# configured texts with /EX and /AB where the board cuts a line",
            own,
            "ORVANE.DAT",
            "D" * 79 + "/EX: database as of",
            "QSL report",
            "Requests:",
            "Lookups:",
            "Cards:",
            "3",
            "/EX at the start of a line",
            "H" * 79 + "/EX at byte 80",
            "H" * 158 + "/ab at byte 159",
            "1",
            "F" * 237 + "/Ab at byte 238",
            "1",
            "C" * 78 + "/EX at byte 79, where no piece begins",
            ""]).encode("cp437"))
    run = Run(board, args.orvane)
    calls = pick_calls(run.counts, "", 2)

    sender = "G4XYZ"
    before, expected = run.send(sender, "= " + " ".join(calls))
    body = run.check_answered(sender, before, expected)
    check(not any(ends_message(line) for line in body),
          f"{sender}: a reply line holds /EX or /AB at the start of a piece: {body}")
    for line in ("H" * 79 + " /EX at byte 80", "F" * 237 + " /Ab at byte 238",
                 "C" * 78 + "/EX at byte 79, where no piece begins"):
        check(line in body, f"{sender}: no line {line[:20]}...{line[-20:]!r} in the reply")
    log(f"reply with markers at bytes 1, 80, 159 and 238 of its lines read back whole, "
        f"{len(body)} lines")
    run.check_report()


if __name__ == "__main__":
    sys.exit(run_board(run_cases, script=__file__))
