#!/usr/bin/env python3
"""The systemd units of the scheduled programs and the daily backup: `systemd-analyze verify`
takes them without a word (their ExecStart pointed at the programs of the
build tree), and `systemd-analyze security` rates the sandbox safe, so that
a unit that loses its sandbox fails here. Exit status 77 (skipped) without
systemd-analyze, outside CI.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

IN_CI = os.environ.get("CI", "").lower() in ("1", "true", "yes")
# systemd-analyze's scale: 0 (no exposure) to 10; the units stand at 0.8.
MOST_EXPOSURE = 1.5
UNITS = ["orvane-bulletin.service", "orvane-bulletin.timer",
         "orvane-notices.service", "orvane-notices.timer",
         "orvane-mail-notices.service", "orvane-mail-notices.timer",
         "qsl-bureau-backup.service", "qsl-bureau-backup.timer",
         "qsl-bureau-import.service", "qsl-bureau-import.path"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--units", required=True, help="the directory of the unit files")
    parser.add_argument("--bin", required=True, help="the directory of the built programs")
    args = parser.parse_args()
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("no systemd-analyze (Debian package systemd)", flush=True)
        return 1 if IN_CI else 77
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        paths = []
        for name in UNITS:
            text = open(os.path.join(args.units, name)).read()
            text = re.sub(r"^ExecStart=/usr/(bin|libexec/qsl-bureau)/", f"ExecStart={os.path.abspath(args.bin)}/",
                          text, flags=re.M)
            path = os.path.join(scratch, name)
            with open(path, "w") as f:
                f.write(text)
            paths.append(path)
        result = subprocess.run([analyze, "verify", "--man=no", *paths], capture_output=True,
                                text=True, timeout=120)
        if result.returncode != 0 or result.stdout or result.stderr:
            failures.append(f"verify: status {result.returncode}, {result.stdout}{result.stderr}")
        for path in paths:
            if not path.endswith(".service"):
                continue
            result = subprocess.run([analyze, "security", "--offline=yes", path],
                                    capture_output=True, text=True, timeout=120)
            level = re.search(r"Overall exposure level for \S+: ([0-9.]+)", result.stdout)
            if not level or float(level.group(1)) > MOST_EXPOSURE:
                failures.append(f"{os.path.basename(path)}: exposure "
                                f"{level.group(1) if level else result.stdout + result.stderr}")
    for failure in failures:
        print("FAILED:", failure, flush=True)
    print("unit tests", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
