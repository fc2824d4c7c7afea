#!/usr/bin/env python3
"""Runs each write path of the real programs under strace and checks that
the syncs come in the order the power-cut test takes for granted: a file's
data synced after its last write and before it is renamed into place; the
directory synced after every rename, and after a removal or a creation
that records something; MAIL.IN touched only once the board's lock holds
the delivery, synced, and the kept replies removed only once MAIL.IN is
synced.

usage: sync_order.py BUILD_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
if not shutil.which("strace") or subprocess.run(["strace", "-o", "/dev/null", "true"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
    print("skipped: strace cannot trace here")
    sys.exit(77)
CALL = re.compile(r'^(?:\[pid\s+\d+\]\s+|\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)')
FD = re.compile(r'^\d+<(.*?)>')
failures = []


def trace(command, cwd):
    """The successful calls of `command` as (name, args, result), paths
    shown for descriptors."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-y", "-qq", "-o", log.name,
                        "-e", "trace=openat,write,pwrite64,ftruncate,fsync,fdatasync,rename,renameat,renameat2,"
                              "unlink,unlinkat,link,linkat",
                        *command], cwd=cwd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)
        calls = []
        for line in log:
            match = CALL.match(line.strip())
            if match and int(match.group(3)) >= 0:
                calls.append((match.group(1), match.group(2), int(match.group(3))))
        return calls


def fd_path(args):
    match = FD.match(args)
    return match.group(1) if match else None


def strings(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def check(what, calls, inside, cwd=None):
    """Checks the rules on the calls that touch files under `inside`;
    names are relative to `cwd`."""
    last_write, last_sync, dir_syncs = {}, {}, []
    pending_dirs = []  # (directory, why) still to be synced
    for index, (name, args, _) in enumerate(calls):
        path = fd_path(args)
        if name in ("write", "pwrite64", "ftruncate") and path and path.startswith(inside):
            last_write[path] = index
        elif name in ("fsync", "fdatasync") and path and path.startswith(inside):
            last_sync[path] = index
            if os.path.isdir(path) or name == "fsync" and path in [d for d, _ in pending_dirs]:
                pending_dirs = [(d, why) for d, why in pending_dirs if d != path]
        elif name.startswith("rename"):
            names = [os.path.normpath(os.path.join(cwd or "/", n)) for n in strings(args)]
            if len(names) < 2 or not names[1].startswith(inside):
                continue
            source, target = names[0], names[1]
            if source in last_write and last_sync.get(source, -1) < last_write[source]:
                failures.append(f"{what}: {target} renamed into place before its data was synced")
            pending_dirs.append((os.path.dirname(target), f"the rename of {os.path.basename(target)}"))
        elif name.startswith("unlink"):
            names = [os.path.normpath(os.path.join(cwd or "/", n)) for n in strings(args)]
            if names and names[-1].startswith(inside) and names[-1].endswith("UNSENT.MSG"):
                pending_dirs.append((os.path.dirname(names[-1]), "the removal of UNSENT.MSG"))
    for directory, why in pending_dirs:
        failures.append(f"{what}: {directory} never synced after {why}")


def index_of(calls, predicate, start=0):
    for index in range(start, len(calls)):
        if predicate(calls[index]):
            return index
    return None


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


CONFIG = (b"F6KQB\r\nORVANE.DAT\r\nDatabase of\r\nQSL report\r\nRequests:\r\nLookups:\r\nCards:\r\n"
          b"1\r\nHello\r\n1\r\nCome and get them\r\n1\r\n73\r\n")


def station(dir):
    write(f"{dir}/ORVANE.CNF", CONFIG)
    write(f"{dir}/ORVANE.DAT", b"DL1AA;2      F6ABC;5      ")
    write(f"{dir}/REQ", b"SP QSL < G4NOP\nQSL?\nR:261223/0731Z @:F6KQB.FRPA.FRA.EU\r\n= f6abc\r\n\n/EX\n")


def orvane():
    with tempfile.TemporaryDirectory() as dir:
        station(dir)
        write(f"{dir}/UNSENT.MSG", b"SP DL1AA < F6KQB\r\nkept\r\n/EX\r\n")
        calls = trace([f"{BUILD}/orvane", "REQ"], dir)
        check("orvane", calls, dir, dir)
        mail, lock = f"{dir}/MAIL.IN", f"{dir}/MAIL.lck"
        first_mail = index_of(calls, lambda c: c[0] in ("write", "pwrite64") and fd_path(c[1]) == mail)
        lock_synced = index_of(calls, lambda c: c[0] == "fdatasync" and fd_path(c[1]) == lock)
        dir_synced = index_of(calls, lambda c: c[0] == "fsync" and fd_path(c[1]) == dir, lock_synced or 0)
        mail_synced = index_of(calls, lambda c: c[0] == "fdatasync" and fd_path(c[1]) == mail, first_mail or 0)
        created_synced = index_of(calls, lambda c: c[0] == "fsync" and fd_path(c[1]) == dir, mail_synced or 0)
        kept_gone = index_of(calls, lambda c: c[0].startswith("unlink") and "UNSENT.MSG" in c[1])
        if None in (first_mail, lock_synced, dir_synced, mail_synced, kept_gone, created_synced):
            failures.append(f"orvane: a step is missing: {first_mail, lock_synced, dir_synced, mail_synced, kept_gone}")
        elif not lock_synced < dir_synced < first_mail < mail_synced < created_synced < kept_gone:
            failures.append("orvane: MAIL.IN written before the board's lock held the delivery, "
                            "or UNSENT.MSG removed before MAIL.IN was synced")


def notices():
    with tempfile.TemporaryDirectory() as dir:
        station(dir)
        write(f"{dir}/NOTICES.DAT", b"DL1AA       0 12-01-2026 ON \r\n")
        write(f"{dir}/bulletin.conf", b"notice-before = New cards:\n")
        calls = trace([f"{BUILD}/orvane-notices", "--settings", f"{dir}/bulletin.conf"], dir)
        check("orvane-notices", calls, dir, dir)
        mail = f"{dir}/MAIL.IN"
        mail_synced = index_of(calls, lambda c: c[0] == "fdatasync" and fd_path(c[1]) == mail)
        placed = index_of(calls, lambda c: c[0].startswith("rename") and strings(c[1])[-1].endswith("/NOTICES.DAT"))
        if mail_synced is None or placed is None or placed < mail_synced:
            failures.append("orvane-notices: NOTICES.DAT recorded the notice before MAIL.IN held it on the disk")


def in_process(what, binary, tests):
    """A test binary that drives the program's write path through the real
    Env over a temporary directory."""
    tmp = tempfile.mkdtemp()
    env = dict(os.environ, TMPDIR=tmp)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-y", "-qq", "-o", log.name, "-e",
                        "trace=write,pwrite64,ftruncate,fsync,fdatasync,rename,renameat,renameat2",
                        f"{BUILD}/{binary}", f"--gtest_filter={tests}"],
                       env=env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        calls = [(m.group(1), m.group(2), int(m.group(3))) for m in map(lambda l: CALL.match(l.strip()), log)
                 if m and int(m.group(3)) >= 0]
    check(what, calls, tmp)
    if not any(c[0].startswith("rename") for c in calls):
        failures.append(f"{what}: nothing was renamed into place")
    subprocess.run(["rm", "-rf", tmp], check=False)


orvane()
notices()
in_process("kastryn's save and purge", "manager_tests", "SaveDatabaseTest.ScreenAfterSaving:PurgeTest.*")
in_process("the backup and the restore", "backup_tests",
           "BackupTest.CopiesTheKeptFilesPrivateAndDatedAsTheFiles:BackupTest.PutsADayBackWithTheOwnerAndModeOfTheFileItReplaces")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
