#!/usr/bin/env python3
"""Esc and the keys that begin with ESC, on a real pseudo-terminal: ESC
followed 5 ms later by "[A" is one key, Up (the rest of a sequence comes
within the 25 ms escape delay), while ESC alone is Esc once the delay has
passed. The demo's menu starts on its first item: Up goes round to the
sixth, and Enter chooses it; the lone ESC is the key its last prompt waits
for.
"""

import argparse
import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time


def read_until(master, text, seen, timeout=20):
    deadline = time.monotonic() + timeout
    while text not in seen[0]:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return text in seen[0]
            if not chunk:
                return text in seen[0]
            seen[0] += chunk.decode("utf-8", "replace")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        result = os.path.join(work, "result")
        pid, master = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execve(args.demo, [args.demo, result],
                      {"TERM": "xterm-256color", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
        seen = [""]
        failures = []
        try:
            if not read_until(master, "Leave", seen):
                failures.append("the menu never came")
            else:
                os.write(master, b"\x1b")
                time.sleep(0.005)
                os.write(master, b"[A")
                time.sleep(0.1)
                os.write(master, b"\r")
                if not read_until(master, "Type a line:", seen):
                    failures.append("the menu did not end")
                os.write(master, b"ok\r")
                if not read_until(master, "Done, press a key", seen):
                    failures.append("the typed line did not end")
                os.write(master, b"\x1b")
                read_until(master, "never shown", seen, timeout=5)  # until the demo ends
        finally:
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
                time.sleep(0.05)
            else:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                failures.append("the demo did not end after the lone ESC")
            os.close(master)
        got = open(result, "rb").read() if os.path.exists(result) else b""
        if got != b"chosen 6\nline ok\nkey 27\n":
            failures.append(f"result {got!r}, not Up then Enter, the line, and Esc")
    for failure in failures:
        print("FAILED:", failure, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
