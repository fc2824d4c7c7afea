#!/usr/bin/env python3
"""What a local user does to the installed bureau, run as that user by
package_security_test.py (`runuser -u USER -- python3 attacker.py ...`).

  hold PATH...        flock (exclusive) and a POSIX read lock on every
                      path it can open, held until standard input closes
  lease rd|wr PATH    a lease on an own file, never released (the break
                      signal ignored), until standard input closes
  race DIR TARGET     puts symbolic links to TARGET in place of the names
                      in DIR, one round per line read (see race())
  peek DIR            inotify on DIR: tries to read every file made or
                      renamed there, and names each one it could read
                      ("read NAME") or was refused ("denied NAME")

Each prints "ready" (after what it holds or watches) on standard output.
"""

import ctypes
import errno
import fcntl
import os
import select
import signal
import stat
import struct
import sys

F_SETLEASE = 1024
IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x2, 0x4, 0x8
IN_MOVED_TO, IN_CREATE = 0x80, 0x100
EVENT = struct.Struct("iIII")


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def wait_for_stdin_to_close():
    while sys.stdin.readline():
        pass


class Inotify:
    def __init__(self, directory, mask):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, directory.encode(), mask) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {directory}")

    def events(self):
        """The (mask, name) pairs waiting, [] when none."""
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        found, at = [], 0
        while at < len(data):
            _, mask, _, size = EVENT.unpack_from(data, at)
            name = data[at + EVENT.size:at + EVENT.size + size].rstrip(b"\0").decode()
            found.append((mask, name))
            at += EVENT.size + size
        return found


def hold(paths):
    held = []
    for path in paths:
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            pass
        try:
            fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        except OSError:
            pass
        held.append(path)
    say("held " + " ".join(held))
    say("ready")
    wait_for_stdin_to_close()


def lease(kind, path):
    signal.signal(signal.SIGIO, signal.SIG_IGN)
    fd = os.open(path, os.O_RDONLY)
    fcntl.fcntl(fd, F_SETLEASE, fcntl.F_RDLCK if kind == "rd" else fcntl.F_WRLCK)
    say("ready")
    wait_for_stdin_to_close()


def race(directory, target):
    """A round begins with a number read, and ends with an empty line read.
    Round k puts links in place in one of five ways: before the step (a
    link at each name there), at once when a name is made, when it is
    written or closed, or when its mode or owner changes (each such name
    once a round), or all the time (whatever regular file stands at a name
    there, or one made meanwhile, is replaced by a link at once, again and
    again). A link stands ready, so that a swap is one rename."""
    spare = [0]

    def ready_link():
        spare[0] += 1
        link = os.path.join(directory, f".racer{os.getpid()}.{spare[0]}")
        os.symlink(target, link)
        return link

    link = [ready_link()]

    def swap(name):
        try:
            os.rename(link[0], os.path.join(directory, name))
        except OSError:
            return
        link[0] = ready_link()

    watch = Inotify(directory, IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY)
    triggers = [0, IN_CREATE | IN_MOVED_TO, IN_CLOSE_WRITE | IN_MODIFY, IN_ATTRIB, -1]
    say("ready")
    swapped, trigger, names = set(), None, []
    while True:
        ready, _, _ = select.select([sys.stdin, watch.fd], [], [], 0 if trigger == -1 else None)
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            watch.events()
            if not line.strip():
                trigger = None
            else:
                swapped, trigger = set(), triggers[int(line) % len(triggers)]
                if not os.path.lexists(link[0]):  # tidied away between rounds
                    link[0] = ready_link()
                names = [name for name in os.listdir(directory) if not name.startswith(".racer")]
                if trigger == 0:
                    for name in names:
                        swap(name)
            say("ready")
            continue
        events = watch.events()
        if trigger == -1:
            names += [name for _, name in events if name and not name.startswith(".racer")
                      and name not in names]
            paths = [os.path.join(directory, name) for name in names]
            for _ in range(500):
                for name, path in zip(names, paths):
                    try:
                        if stat.S_ISREG(os.lstat(path).st_mode):
                            swap(name)
                    except OSError:
                        pass
            continue
        for mask, name in events:
            if trigger and mask & trigger and name and not name.startswith(".racer") \
                    and name not in swapped:
                swapped.add(name)
                swap(name)


def peek(directory):
    watch = Inotify(directory, IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY)
    say("ready")
    while True:
        ready, _, _ = select.select([sys.stdin, watch.fd], [], [])
        if sys.stdin in ready and not sys.stdin.readline():
            return
        for _, name in watch.events():
            path = os.path.join(directory, name)
            try:
                fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
            except OSError as error:
                if error.errno == errno.EACCES:
                    say(f"denied {name}")
                elif error.errno not in (errno.ENOENT, errno.ELOOP):
                    say(f"error {name} {error}")
                continue
            os.close(fd)
            say(f"read {name}")


def main():
    command, *args = sys.argv[1:]
    {"hold": lambda: hold(args), "lease": lambda: lease(*args), "race": lambda: race(*args),
     "peek": lambda: peek(*args)}[command]()


if __name__ == "__main__":
    main()
