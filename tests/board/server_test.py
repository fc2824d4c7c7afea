#!/usr/bin/env python3
"""The board's server program, orvane-fbb, without a board.

The board's `fbbgetconf` is replaced by a stand-in that reports the import
file; orvane is the real one. Exit status 0 when every case passes.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, text):
    if not condition:
        FAILURES.append(text)
        print("FAILED:", text, flush=True)


class Scene:
    """A board's view of the world: bin/ with the server program and orvane
    side by side, a stand-in fbbgetconf, a data directory with the request."""

    def __init__(self, root, server, orvane, station, with_orvane=True):
        self.root = root
        self.bin = os.path.join(root, "bin")
        self.stubs = os.path.join(root, "stubs")
        os.makedirs(self.bin)
        os.makedirs(self.stubs)
        self.server = os.path.join(self.bin, "orvane-fbb")
        shutil.copy(server, self.server)
        if with_orvane:
            os.symlink(os.path.abspath(orvane), os.path.join(self.bin, "orvane"))
        with open(os.path.join(self.stubs, "fbbgetconf"), "w") as f:
            f.write('#!/bin/sh\n[ "$1" = import ] && [ -n "$STUB_IMPORT" ] || exit 1\n'
                    'echo "$STUB_IMPORT"\n')
        os.chmod(os.path.join(self.stubs, "fbbgetconf"), 0o755)
        # A data directory whose name holds "-t", as upper-cased "-T" it
        # must not turn the run into a version query.
        self.data = os.path.join(root, "bbs-test")
        os.makedirs(self.data)
        self.request = os.path.join(self.data, "l_serv01.in")
        with open(self.request, "wb") as f:
            f.write(b"SP QSL < G4XYZ\nAny cards?\n= K1ABC\r\n\n/EX\n")
        self.station = os.path.join(root, "station")
        os.makedirs(self.station)
        for name in os.listdir(station):
            if name.upper() in ("ORVANE.CNF", "ORVANE.DAT"):
                shutil.copy2(os.path.join(station, name), self.station)
        self.import_file = os.path.join(self.station, "MAIL.IN")

    def run(self, *args, import_file=None):
        env = {"PATH": f"{self.stubs}:/usr/bin:/bin",
               "STUB_IMPORT": self.import_file if import_file is None else import_file}
        args = args or (self.request,)
        return subprocess.run([self.server, *args], cwd=self.data, env=env,
                              capture_output=True, text=True, timeout=60)


def own_call(station):
    for name in os.listdir(station):
        if name.upper() == "ORVANE.CNF":
            for line in open(os.path.join(station, name), "rb").read().decode(
                    "cp437").splitlines():
                if not line.startswith("#"):
                    return line.upper()
    return ""


def test_answers_request(args, root):
    scene = Scene(root, args.server, args.orvane, args.station)
    # An ORVANE.SRV left in the station as a link must not be written through.
    victim = os.path.join(root, "victim")
    with open(victim, "w") as f:
        f.write("keep\n")
    os.symlink(victim, os.path.join(scene.station, "ORVANE.SRV"))
    result = scene.run()
    check(open(victim).read() == "keep\n", "the request was written through a link")
    check(result.returncode == 0, f"answered request: status {result.returncode}, "
          f"stderr {result.stderr!r}")
    check(not os.path.exists(scene.request), "the temporary file is still there")
    check(not any(n.upper().startswith("ORVANE.SRV") for n in os.listdir(scene.station)),
          "ORVANE.SRV left in the station")
    mail = open(scene.import_file, "rb").read() if os.path.exists(scene.import_file) else b""
    first = mail.split(b"\r\n")[0].decode("cp437")
    check(first == f"SP G4XYZ < {own_call(args.station)}",
          f"the reply's first line is {first!r}")
    check(mail.endswith(b"\r\n/EX\r\n"), f"the reply does not end with /EX: {mail[-40:]!r}")
    check(any(n.upper().endswith(".RPT") for n in os.listdir(scene.station)),
          "no report file written")


def test_unusable_station(args, root):
    """Each case: status 1 at once, one line on stderr, temporary file gone,
    nothing written to the station."""

    def no_station(scene):
        shutil.rmtree(scene.station)

    def no_config(scene):
        for name in os.listdir(scene.station):
            if name.upper() == "ORVANE.CNF":
                os.remove(os.path.join(scene.station, name))

    cases = [
        ("station directory missing", no_station, {}, True),
        ("no ORVANE.CNF", no_config, {}, True),
        ("fbbgetconf fails", None, {"import_file": ""}, True),
        ("import file not absolute", None, {"import_file": "mail.in"}, True),
        ("orvane missing", None, {}, False),
    ]
    for number, (name, spoil, run_args, with_orvane) in enumerate(cases):
        scene = Scene(os.path.join(root, str(number)), args.server, args.orvane,
                      args.station, with_orvane=with_orvane)
        if spoil:
            spoil(scene)
        result = scene.run(**run_args)
        lines = result.stderr.splitlines()
        check(result.returncode == 1, f"{name}: status {result.returncode}")
        check(len(lines) == 1 and lines[0].startswith("orvane-fbb: "),
              f"{name}: stderr {result.stderr!r}")
        check(not os.path.exists(scene.request), f"{name}: temporary file left")
        check(not os.path.exists(scene.import_file), f"{name}: MAIL.IN written")


def test_command_line_and_status(args, root):
    scene = Scene(root, args.server, args.orvane, args.station, with_orvane=False)
    with open(os.path.join(scene.bin, "orvane"), "w") as f:
        f.write("#!/bin/sh\nexit 3\n")
    os.chmod(os.path.join(scene.bin, "orvane"), 0o755)
    result = scene.run()
    check(result.returncode == 3, f"orvane's status 3 came back as {result.returncode}")
    for argv in ([], ["a", "b"]):
        result = subprocess.run([scene.server, *argv], capture_output=True, text=True)
        check(result.returncode == 2 and result.stderr.startswith("usage: "),
              f"command line {argv}: status {result.returncode}, {result.stderr!r}")
    result = subprocess.run([scene.server, "--version"], capture_output=True, text=True)
    check(result.returncode == 0 and len(result.stdout.splitlines()) == 1,
          f"--version: {result.returncode} {result.stdout!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--station", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as root:
        for number, test in enumerate((test_answers_request, test_unusable_station,
                                       test_command_line_and_status)):
            directory = os.path.join(root, str(number))
            os.makedirs(directory)
            test(args, directory)
    print("server tests", "failed" if FAILURES else "passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
