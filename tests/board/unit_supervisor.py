"""A board run the way its systemd unit says, where systemd does not run.

The test machines have no systemd as PID 1. `UnitBoard` reads the
installed unit's WorkingDirectory, Environment, ExecStart, Restart and
RestartSec lines and does what systemd does with them: starts ExecStart
there, and when the process ends, starts it again after RestartSec if the
Restart rule says so for the way it ended (systemd.service(5)). Every start
is logged, so that a test can tell a board started again from one that
never ended.
"""

import ctypes
import os
import shlex
import signal
import socket
import subprocess
import threading
import time

from board_test import Board, Failure, check, log


def unit_lines(path):
    """The [Service] settings of a unit file: key -> list of values."""
    settings, section = {}, None
    for line in open(path):
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line
            continue
        key, _, value = line.partition("=")
        if section == "[Service]":
            settings.setdefault(key.strip(), []).append(value.strip())
    return settings


def restarts(rule, status):
    """Whether systemd starts a service again: `status` is the exit code,
    or minus the signal that ended it."""
    clean = status == 0 or status in (-signal.SIGHUP, -signal.SIGINT, -signal.SIGTERM,
                                      -signal.SIGPIPE)
    return {
        "no": False,
        "always": True,
        "on-success": clean,
        "on-failure": not clean,
        "on-abnormal": status < 0 and not clean,
        "on-abort": status < 0 and not clean,
        "on-watchdog": False,
    }[rule]


class UnitBoard(Board):
    """The board under its unit: `process` is the xfbbd that runs now."""

    def __init__(self, root, xfbbd, port, unit_path):
        super().__init__(root, xfbbd, port)
        self.unit_path = unit_path
        self.starts = 0
        self.stopping = False
        self.thread = None

    def _command(self):
        unit = unit_lines(self.unit_path)
        argv = shlex.split(unit["ExecStart"][-1].lstrip("-@+!"))
        env = dict(os.environ)
        for value in unit.get("Environment", []):
            for pair in shlex.split(value):
                key, _, val = pair.partition("=")
                env[key] = val
        # "-" before the directory: a missing one is no error (systemd.exec(5)).
        directory = unit.get("WorkingDirectory", ["/"])[-1]
        if directory.startswith("-"):
            directory = directory[1:] if os.path.isdir(directory[1:]) else "/"
        return (argv, directory, env,
                unit.get("Restart", ["no"])[-1], float(unit.get("RestartSec", ["0.1"])[-1]))

    def _spawn(self):
        argv, directory, env, _, _ = self._command()
        libc = ctypes.CDLL(None, use_errno=True)
        self.output = open(os.path.join(self.root, "xfbbd.log"), "ab")
        self.process = subprocess.Popen(argv, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.output, stderr=subprocess.STDOUT,
                                        preexec_fn=lambda: libc.prctl(1, signal.SIGTERM))
        self.starts += 1

    def _watch(self):
        while not self.stopping:
            status = self.process.wait()
            _, _, _, rule, delay = self._command()
            if self.stopping:
                return
            if not restarts(rule, status):
                log(f"board ended with {status}; Restart={rule}: not started again")
                return
            log(f"board ended with {status}; Restart={rule}: started again in {delay:g} s")
            time.sleep(delay)
            if not self.stopping:
                self._spawn()

    def start(self):
        """Starts the unit and waits until the board serves telnet."""
        self.stopping = False
        self._spawn()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()
        self.wait_ready()

    def wait_ready(self, timeout=60, starts=None):
        """Until the board (started `starts` times, if given) serves."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if (starts is None or self.starts >= starts) and self.process.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
                    return
                except OSError:
                    pass
            time.sleep(0.2)
        raise Failure(f"the board does not serve within {timeout} s:\n{self.log_tail()}")

    def stop(self):
        """systemctl stop: SIGTERM, and no new start."""
        self.stopping = True
        if self.process is None or self.process.poll() is not None:
            return
        super().stop()
        if self.thread:
            self.thread.join(timeout=10)

    def check_running(self):
        check(self.process is not None and (self.process.poll() is None or not self.stopping),
              f"the board is not running:\n{self.log_tail()}")
