"""The sysop's shell on a pseudo-terminal.

Commands are typed into an interactive bash as a sysop types them, and
the questions they ask on the terminal (debconf's frontend, a [y/N]) are
answered when they appear. Each typed command is counted and timed.
"""

import os
import pty
import re
import select
import signal
import time

from board_test import Failure, check, log

PROMPT = "sysop-prompt"
PROMPT_SHOWN = re.compile(r"\[(\d+)\] " + PROMPT + r"# $")
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\r")


class Terminal:
    def __init__(self, cwd, env):
        env = dict(env, PS1=f"[$?] {PROMPT}# ", TERM="dumb", HISTFILE="/dev/null")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.text = ""
        self.commands = []  # (command, seconds, status)
        self.wait_prompt(30)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        check(chunk, f"the sysop's terminal closed:\n{self.text[-2000:]}")
        self.text += ANSI.sub(b"", chunk).decode("utf-8", errors="replace")
        return True

    def wait_prompt(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            found = PROMPT_SHOWN.search(self.text)
            if found:
                self.last_output = self.text[:found.start()]
                self.text = ""
                return int(found.group(1))
            left = deadline - time.monotonic()
            check(left > 0, f"no shell prompt within {timeout} s:\n{self.text[-3000:]}")
            self._read(left)

    def type(self, line):
        os.write(self.fd, line.encode() + b"\r")

    def command(self, line, answers=(), timeout=300):
        """Types `line`, answers each (pattern, reply) in turn when its
        pattern shows, and waits for the prompt; (output, status)."""
        started = time.monotonic()
        self.type(line)
        output = ""
        for pattern, reply in answers:
            deadline = time.monotonic() + timeout
            while not re.search(pattern, self.text):
                left = deadline - time.monotonic()
                check(left > 0 and not PROMPT_SHOWN.search(self.text),
                      f"{line!r}: no {pattern!r} on the terminal:\n{self.text[-3000:]}")
                self._read(left)
            end = re.search(pattern, self.text).end()
            output += self.text[:end]
            self.text = self.text[end:]
            self.type(reply)
        status = self.wait_prompt(timeout)
        output += self.last_output
        seconds = time.monotonic() - started
        self.commands.append((line, seconds, status))
        log(f"typed {line!r}: status {status}, {seconds:.1f} s")
        return output, status

    def close(self):
        """The shell left as the sysop leaves it; killed if it stays."""
        try:
            self.type("exit")
        except OSError:
            pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                break
            try:
                self._read(0.1)
            except Failure:
                pass
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
