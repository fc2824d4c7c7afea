#!/usr/bin/env python3
"""orvane-bulletin and orvane-notices started as root, as a sysop might by
hand in the board's spool: they become the spool's owner before anything
else, so that every file they leave there is the board side's; where the
owner is no user they refuse, naming the command to use, and write
nothing. Needs root; exit status 77 (skipped) without it, outside CI.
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

IN_CI = os.environ.get("CI", "").lower() in ("1", "true", "yes")
RUN_AS = "nobody"
FAILURES = []


def check(condition, text):
    if not condition:
        FAILURES.append(text)
        print("FAILED:", text, flush=True)


def make_spool(root, args, owner):
    """A spool with ORVANE.CNF naming a copy of the demo database, one
    station that asked and has cards waiting, and the settings beside it."""
    os.makedirs(root, mode=0o755)
    station = os.path.join(root, "station")
    os.makedirs(station, mode=0o755)
    database = os.path.join(station, "ORVANE.DAT")
    shutil.copy(os.path.join(args.station, "ORVANE.DAT"), database)
    os.chmod(database, 0o644)
    spool = os.path.join(root, "spool")
    os.makedirs(spool, mode=0o755)
    lines = open(os.path.join(args.station, "ORVANE.CNF"), "rb").read().decode("cp437").split("\n")
    values = [i for i, line in enumerate(lines) if not line.startswith("#")]
    lines[values[0]] = "F6KQB"
    lines[values[1]] = database
    with open(os.path.join(spool, "ORVANE.CNF"), "wb") as f:
        f.write("\n".join(lines).encode("cp437"))
    with open(os.path.join(spool, "NOTICES.DAT"), "wb") as f:
        f.write(("DL1ABC      0 " + time.strftime("%m-%d-%Y") + " ON \r\n").encode())
    for name in os.listdir(spool):
        os.chown(os.path.join(spool, name), owner.pw_uid, owner.pw_gid)
    os.chown(spool, owner.pw_uid, owner.pw_gid)
    return spool


def run(program, spool, settings):
    # A root shell's supplementary groups, which the run must not keep.
    return subprocess.run([program, "--settings", settings], cwd=spool, capture_output=True,
                          text=True, timeout=60, preexec_fn=lambda: os.setgroups([0, 4, 27]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bulletin", required=True)
    parser.add_argument("--notices", required=True)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--station", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("needs root", flush=True)
        return 1 if IN_CI else 77
    nobody = pwd.getpwnam(RUN_AS)
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o755)
        settings = os.path.join(top, "bulletin.conf")
        shutil.copy(args.settings, settings)
        os.chmod(settings, 0o644)

        spool = make_spool(os.path.join(top, "board-side"), args, nobody)
        for program in (args.bulletin, args.notices):
            result = run(program, spool, settings)
            check(result.returncode == 0, f"{program} as root: status {result.returncode}, "
                                          f"{result.stderr!r}")
        names = sorted(os.listdir(spool))
        for name in ("MAIL.IN", "NOTICES.DAT", "ORVANE.BUL"):
            check(name in names, f"{name} not written: {names}")
        for name in names:
            st = os.lstat(os.path.join(spool, name))
            check(st.st_uid == nobody.pw_uid and st.st_gid == nobody.pw_gid,
                  f"{name} left uid {st.st_uid} gid {st.st_gid}, not {RUN_AS}'s")
        mail = open(os.path.join(spool, "MAIL.IN"), "rb").read()
        check(mail.count(b"\r\n/EX\r\n") == 2, f"not a bulletin and a notice: {mail[:80]!r}")

        # A spool whose owner is no user: nobody to become, so nothing is
        # written and the command to use is named.
        unknown = 54321
        while any(u.pw_uid == unknown for u in pwd.getpwall()):
            unknown += 1
        stranger = pwd.struct_passwd(("", "", unknown, unknown, "", "", ""))
        spool = make_spool(os.path.join(top, "unknown"), args, stranger)
        before = sorted(os.listdir(spool))
        for program, name in ((args.bulletin, "orvane-bulletin"), (args.notices, "orvane-notices")):
            result = run(program, spool, settings)
            # The spool and user named are the ones built in (the package's).
            expected = (re.escape(f"{name}: the owner of {spool} (uid {unknown}) is no user; "
                                  "run it as the board side's user: cd ") +
                        r"/\S+ && runuser -u \S+ -- " + re.escape(name) + "\n")
            check(result.returncode == 1 and re.fullmatch(expected, result.stderr) and
                  result.stdout == "",
                  f"{name} with an unknown owner: status {result.returncode}, {result.stderr!r}")
        check(sorted(os.listdir(spool)) == before, f"written: {os.listdir(spool)}")
        check(open(os.path.join(spool, "NOTICES.DAT"), "rb").read().startswith(b"DL1ABC      0 "),
              "NOTICES.DAT changed")
    print("scheduled tests", "failed" if FAILURES else "passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
