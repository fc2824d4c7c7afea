#!/usr/bin/env python3
"""The QSL bureau's lines in fbb.conf, put in and taken out by
board/fbb-conf-lines.awk (qsl-bureau-connect's and purge's reader), on
fbb.conf files from fbb's own examples with a sysop's edits. What the board
then reads is asked of fbbgetconf, which reads fbb.conf as xfbbd does.

Exit status: 0 passed, 1 failed, 77 skipped (fbb's examples missing,
outside CI).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import IN_CI, SKIPPED, Failure, check, log  # noqa: E402

EXAMPLES = "/usr/share/doc/fbb/examples"
SPOOL_IMPORT = "/var/spool/qsl-bureau/MAIL.IN"
SERVER_DIR = "/usr/lib/x86_64-linux-gnu/fbb/server"
BEGIN = "# Begin of the QSL bureau's lines"
END = "# End of the QSL bureau's lines"


class Lines:
    def __init__(self, source, work):
        self.awk = os.path.join(source, "board", "fbb-conf-lines.awk")
        self.lines = os.path.join(work, "fbb.conf.lines")
        template = open(os.path.join(source, "board", "examples", "fbb.conf.lines.in")).read()
        open(self.lines, "w").write(template.replace("@QSL_SPOOL_DIR@", "/var/spool/qsl-bureau"))
        self.work = work

    def run(self, mode, conf, **more):
        path = os.path.join(self.work, "fbb.conf")
        open(path, "wb").write(conf.encode())
        argv = ["awk", "-v", f"mode={mode}", "-v", f"lines={self.lines}",
                "-v", f"legacy={SERVER_DIR}"]
        for key, value in more.items():
            argv += ["-v", f"{key}={value}"]
        result = subprocess.run(argv + ["-f", self.awk, path], capture_output=True, timeout=30)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def connect(self, conf):
        status, out, err = self.run("connect", conf)
        check(status == 0 and not err, f"connect: status {status}: {err}")
        return out

    def remove(self, conf):
        return self.run("remove", conf)


def board_reads(work, conf, key):
    """What the board takes for `key`: the first value fbbgetconf lists."""
    path = os.path.join(work, "board.conf")
    open(path, "w").write(conf)
    result = subprocess.run(["fbbgetconf", key], capture_output=True, text=True,
                            env=dict(os.environ, FBBCONF=path), timeout=30)
    check(result.returncode == 0, f"fbbgetconf {key}: {result.stderr}")
    values = result.stdout.splitlines()
    return values[0] if values else None


def round_trips(lines, work, samples):
    """Connected, the board imports the spool's MAIL.IN and keeps its own
    servers; taken out, the file is as it was, byte for byte."""
    edits = {
        "as shipped": lambda s: s,
        # The board knows a key by its first four letters, in any case,
        # after any blanks.
        "upper-case IMPORT": lambda s: s.replace("import = ", "IMPORT = ", 1),
        "indented, no blanks": lambda s: s + "  import=/var/ax25/fbb/mail/other.in\n",
        "a longer key": lambda s: s + "important = /var/ax25/fbb/mail/long.in\n",
        "CR LF lines": lambda s: s.replace("\n", "\r\n"),
        "own servers elsewhere": lambda s: s + "sdir = /srv/fbb/servers\nserver = WX wx Weather\n",
    }
    for name, sample in samples.items():
        for edit, change in edits.items():
            original = change(sample)
            connected = lines.connect(original)
            if shutil.which("fbbgetconf"):
                check(board_reads(work, connected, "import") == SPOOL_IMPORT,
                      f"{name}, {edit}: the board reads import "
                      f"{board_reads(work, connected, 'import')!r}")
                check(board_reads(work, connected, "sdir") == board_reads(work, original, "sdir"),
                      f"{name}, {edit}: the board's server directory changed")
            active = [line for line in connected.splitlines()
                      if line.strip().lower().startswith("impo")]
            check(active == [f"import = {SPOOL_IMPORT}"],
                  f"{name}, {edit}: import lines left active: {active}")
            status, back, err = lines.remove(connected)
            check(status == 0 and back == original and not err,
                  f"{name}, {edit}: taken out, fbb.conf differs (status {status}, {err}):\n"
                  + "".join(l for l in __import__("difflib").unified_diff(
                      original.splitlines(True), back.splitlines(True))))
    log(f"{len(samples)} fbb.conf files of fbb's examples x {len(edits)} sysop's edits: "
        "connected, the board reads the spool's import and its own sdir; taken out, "
        "byte for byte as before")


def sysops_lines_kept(lines, sample):
    """A line the sysop put between or around the marks stays, and is named."""
    connected = lines.connect(sample)
    inside = connected.replace(END, "fwdport = 6301\n" + END)
    status, back, err = lines.remove(inside)
    check(status == 0 and back == sample.rstrip("\n") + "\nfwdport = 6301\n"
          and "kept the sysop's line" in err and "fwdport = 6301" in err,
          f"a sysop's line between the marks: status {status}, {err}\n{back[-300:]}")
    around = connected.replace(BEGIN, "# my notes\n" + BEGIN) + "fwdport = 6302\n"
    status, back, err = lines.remove(around)
    check(status == 0 and back == sample + "# my notes\nfwdport = 6302\n" and not err,
          f"lines around the marks: status {status}, {err}\n{back[-300:]}")
    log("the sysop's lines between and around the marks are kept; those between are named")


def damaged_marks_change_nothing(lines, sample):
    connected = lines.connect(sample)
    no_end = "\n".join(l for l in connected.split("\n") if not l.startswith(END))
    no_begin = "\n".join(l for l in connected.split("\n") if not l.startswith(BEGIN))
    twice = connected + connected[connected.index(BEGIN):]
    swapped = connected.replace(BEGIN, "@@").replace(END, BEGIN).replace("@@", END)
    for name, conf in (("end mark gone", no_end), ("begin mark gone", no_begin),
                       ("marks twice", twice), ("marks swapped", swapped)):
        status, out, err = lines.remove(conf)
        check(status == 3 and out == "", f"{name}: status {status}, wrote {len(out)} bytes")
        check(f"server = QSL qsl QSL card requests" in err and f"import = {SPOOL_IMPORT}" in err
              and "#(qsl-bureau) import" in err and "nothing changed" in err,
              f"{name}: the lines to take out are not shown:\n{err}")
    status, out, err = lines.run("connect", connected)
    check(status == 3 and out == "", f"connect over marks: status {status}")
    log("damaged or doubled marks: nothing written, the package's lines shown")


def release_1_3_block(lines, sample):
    """A board connected by 1.3, whose lines held sdir and made the board's
    own sdir a comment, is given its own lines back."""
    own = sample + "sdir = /srv/fbb/servers\n"
    connected = (own.replace("\nimport = ", "\n#(qsl-bureau) import = ")
                 .replace("\nsdir = /srv", "\n#(qsl-bureau) sdir = /srv")
                 + f"{BEGIN} (qsl-bureau-connect; purge takes them out)\n"
                 "# Requests to QSL are answered by orvane-fbb, and the board takes the\n"
                 "# replies in from the bureau's spool directory.\n"
                 "server = QSL qsl QSL card requests\n"
                 f"sdir = {SERVER_DIR}\nimport = {SPOOL_IMPORT}\n{END}\n")
    status, back, err = lines.remove(connected)
    check(status == 0 and back == own and not err, f"1.3's lines: status {status}, {err}")
    log("1.3's lines (sdir among them) taken out, the board's own sdir back")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    names = ("fbb.conf.sample", "fbb.conf.min.sample")
    samples = {}
    for name in names:
        path = os.path.join(EXAMPLES, name)
        if os.path.exists(path):
            samples[name] = open(path, encoding="latin-1").read()
    if not samples or (IN_CI and not shutil.which("fbbgetconf")):
        log(("FAILED: " if IN_CI else "skipped: ") + "fbb's examples or fbbgetconf missing")
        return 1 if IN_CI else SKIPPED
    work = tempfile.mkdtemp(prefix="fbblines.")
    try:
        lines = Lines(os.path.abspath(args.source), work)
        sample = samples[names[0]] if names[0] in samples else next(iter(samples.values()))
        round_trips(lines, work, samples)
        sysops_lines_kept(lines, sample)
        damaged_marks_change_nothing(lines, sample)
        release_1_3_block(lines, sample)
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log("fbb.conf lines: all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
