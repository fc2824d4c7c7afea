#!/usr/bin/env python3
"""kastryn's printed listing through CUPS, the way kastryn-print gives it.

In a throwaway root (private mount, network and PID namespaces, overlays
over the machine's /etc, /usr and /var, a tmpfs on /run) the test starts a
cupsd of its own with a cups-pdf printer; the machine's CUPS is never
touched. Two operators, users in the group qsl, share a station directory
as the package makes it (root:qsl 2775): the first runs kastryn-print,
which makes PRN a named pipe; kastryn, under tmux, prints its listing
there, once as the first operator and once as the second. Each listing
must be one job of the first operator, one PDF, whose pages (pdftotext)
hold the text of the listing's pages, accents included: the same listing
kastryn writes to a plain file PRN, which stays code page 437.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when not root
or a tool is missing).
"""

import argparse
import glob
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import IN_CI, SKIPPED, check, find_tool, log  # noqa: E402
from package_test import in_throwaway_root, overlay_machine  # noqa: E402

PRINTER = "PDF"
PDF_OUT = "/var/spool/cups-pdf"  # a directory for each user's PDFs
OPERATORS = ("op", "op2")
CUPS_PDF = "/usr/lib/cups/backend/cups-pdf"
CUPS_PDF_PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"


def entry(text):
    return text.ljust(13)[:13]


def database():
    """245 entries: two pages of the listing; callsigns with the accents
    of code page 437 among them."""
    entries = [entry(f"F{n:03d}AB;{n % 7}").encode() for n in range(1, 243)]
    entries += [entry("F6\x82T;1").encode("latin-1"), entry("DL\x94Z;2").encode("latin-1"),
                entry("EA\xa4O;3").encode("latin-1")]
    return b"".join(sorted(entries))


def wait_until(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        check(time.monotonic() < deadline, f"{what} did not happen in {seconds} s")
        time.sleep(0.05)


def as_user(user, argv):
    return ["runuser", "-u", user, "--", "env", "TERM=xterm", *argv]


class Kastryn:
    """kastryn under tmux in a station directory, run by `user`."""

    def __init__(self, kastryn, directory, name, user, work):
        self.kastryn, self.directory, self.name, self.user = kastryn, directory, name, user
        home = os.path.join(work, f"tmux-{user}")
        os.makedirs(home, exist_ok=True)
        os.chown(home, pwd.getpwnam(user).pw_uid, -1)
        os.chmod(home, 0o700)
        self.socket = os.path.join(home, f"{name}.sock")

    def tmux(self, *args):
        return subprocess.run(as_user(self.user, ["tmux", "-S", self.socket, "-f", "/dev/null", *args]),
                              capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.name).stdout

    def wait_for(self, text):
        deadline = time.monotonic() + 20
        while text not in self.screen():
            check(time.monotonic() < deadline, f"kastryn: no {text!r} on the screen:\n{self.screen()}")
            time.sleep(0.05)

    def start(self):
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", self.name, "-c", self.directory,
                  f"'{self.kastryn}'; sleep 300")
        self.wait_for("Record received cards")

    def print_listing(self):
        self.tmux("send-keys", "-t", self.name, "p", "Enter")
        time.sleep(0.2)
        self.wait_for("Record received cards")
        check("PRINTOUT INCOMPLETE" not in self.screen(), f"the printer failed:\n{self.screen()}")

    def leave(self):
        self.tmux("send-keys", "-t", self.name, "Escape")
        time.sleep(0.2)
        self.tmux("kill-server")


def known(lookup, name):
    try:
        lookup(name)
        return True
    except KeyError:
        return False


def add_operators():
    """The group and its two operators, in the throwaway root's /etc (the
    machine may have them already)."""
    commands = [] if known(grp.getgrnam, "qsl") else [["addgroup", "--quiet", "qsl"]]
    commands += [["adduser", "--disabled-password", "--gecos", "", "--quiet", user]
                 for user in OPERATORS if not known(pwd.getpwnam, user)]
    commands += [["adduser", "--quiet", user, "qsl"] for user in OPERATORS]
    for command in commands:
        result = subprocess.run(command, capture_output=True, text=True)
        check(result.returncode == 0, f"{' '.join(command)}: {result.stderr}")


def station(work, source, name):
    """A station directory as the package makes it: root:qsl 2775, the
    database and texts root:qsl 664."""
    directory = os.path.join(work, name)
    os.makedirs(directory)
    qsl = grp.getgrnam("qsl").gr_gid
    shutil.copy(os.path.join(source, "KASTRYN.TXT"), directory)
    with open(os.path.join(directory, "ORVANE.DAT"), "wb") as f:
        f.write(database())
    for path in (directory, *(os.path.join(directory, n) for n in ("KASTRYN.TXT", "ORVANE.DAT"))):
        os.chown(path, 0, qsl)
        os.chmod(path, 0o2775 if path == directory else 0o664)
    return directory


def start_cups(work):
    """cupsd on the throwaway root's own /run and /etc, with a cups-pdf
    printer that writes its PDFs to PDF_OUT."""
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
    os.makedirs("/run/cups")
    conf = "/etc/cups/cups-pdf.conf"
    lines = [line for line in open(conf).read().splitlines() if not line.startswith("Out ")]
    with open(conf, "w") as f:
        f.write("\n".join(lines + [f"Out {PDF_OUT}/${{USER}}", ""]))
    cupsd = subprocess.Popen(["cupsd", "-f"], stdout=open(os.path.join(work, "cupsd.out"), "w"),
                             stderr=subprocess.STDOUT)
    wait_until(lambda: os.path.exists("/run/cups/cups.sock"), "cupsd's socket")
    result = subprocess.run(["lpadmin", "-p", PRINTER, "-E", "-v", "cups-pdf:/", "-P", CUPS_PDF_PPD],
                            capture_output=True, text=True)
    check(result.returncode == 0, f"lpadmin: {result.stderr}")
    log(f"cupsd {cupsd.pid} of the throwaway root, printer {PRINTER} (cups-pdf into {PDF_OUT}/USER)")
    return cupsd


def pdfs():
    """The PDFs made so far, whoever's."""
    return sorted(glob.glob(os.path.join(PDF_OUT, "*", "*.pdf")), key=os.path.getmtime)


def pages_of_text(text):
    """A text's pages (form feeds), each its lines with blanks run together,
    empty lines and a last empty page left out."""
    pages = [[" ".join(line.split()) for line in page.splitlines()] for page in text.split("\f")]
    pages = [[line for line in page if line] for page in pages]
    while pages and not pages[-1]:
        pages.pop()
    return pages


def pdf_pages(path):
    result = subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", path, "-"], capture_output=True)
    check(result.returncode == 0, f"pdftotext {path}: {result.stderr}")
    return pages_of_text(result.stdout.decode("utf-8"))


def run_cases(args, work):
    overlay_machine(work)
    add_operators()
    cupsd = start_cups(work)
    # The operators run the programs from the work tree: a build tree may lie
    # where they cannot reach it.
    programs = os.path.join(work, "bin")
    os.makedirs(programs)
    for program in (args.kastryn, args.kastryn_print):
        shutil.copy(program, programs)
    kastryn_program = os.path.join(programs, os.path.basename(args.kastryn))
    print_program = os.path.join(programs, os.path.basename(args.kastryn_print))
    first, second = OPERATORS
    server = None
    try:
        # The listing as kastryn writes it to a plain file PRN: code page 437.
        kept = station(work, args.station, "file")
        kastryn = Kastryn(kastryn_program, kept, "file", first, work)
        kastryn.start()
        kastryn.print_listing()
        kastryn.leave()
        listing = open(os.path.join(kept, "PRN"), "rb").read()
        check(b"Banque de donn\x82es en data du " in listing and listing.endswith(b"\f"),
              f"PRN is not kastryn's listing in code page 437: {listing[:80]!r}")
        expected = pages_of_text(listing.decode("cp437"))
        check(len(expected) == 2 and "Banque de données" in expected[0][0],
              f"the listing's pages: {expected}")

        # The first operator's kastryn-print on the station's pipe PRN:
        # each listing one job, the second operator's too.
        served = station(work, args.station, "pipe")
        server = subprocess.Popen(as_user(first, [print_program, "-d", PRINTER]), cwd=served,
                                  stdout=open(os.path.join(work, "kastryn-print.out"), "w"),
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        prn = os.path.join(served, "PRN")
        wait_until(lambda: os.path.exists(prn), "PRN made by kastryn-print")
        st = os.lstat(prn)
        check(stat.S_ISFIFO(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o660
              and pwd.getpwuid(st.st_uid).pw_name == first and grp.getgrgid(st.st_gid).gr_name == "qsl",
              f"PRN is no named pipe {first}:qsl 660: {st}")
        for number, user in enumerate(OPERATORS, 1):
            kastryn = Kastryn(kastryn_program, served, f"pipe{number}", user, work)
            kastryn.start()
            kastryn.print_listing()
            wait_until(lambda: len(pdfs()) == number, f"{user}'s listing's PDF", 60)
            kastryn.leave()
        time.sleep(1)
        check(len(pdfs()) == 2, f"not one PDF per listing: {pdfs()}")
        owners = {os.path.basename(os.path.dirname(pdf)) for pdf in pdfs()}
        check(owners == {first}, f"the jobs are not {first}'s: {pdfs()}")
        for pdf in pdfs():
            wait_until(lambda: subprocess.run(["pdfinfo", pdf], capture_output=True).returncode == 0,
                       f"{pdf} complete")
            got = pdf_pages(pdf)
            check(got == expected, f"{os.path.basename(pdf)} holds\n{got}\nnot the listing's pages\n{expected}")
        log(f"the listings of {first} and {second} printed through {first}'s kastryn-print: two jobs, "
            f"two PDFs of {len(expected)} pages each, their text the listing's "
            "(\"Banque de données\", \"F6éT\", \"DLöZ\", \"EAñO\")")
        check(server.poll() is None, "kastryn-print ended")
    finally:
        if server and server.poll() is None:
            server.terminate()
            server.wait(timeout=10)
        cupsd.terminate()
        cupsd.wait(timeout=10)
        output = os.path.join(work, "kastryn-print.out")
        if os.path.exists(output):
            log("kastryn-print said: " + open(output).read().strip().replace("\n", " | "))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kastryn", required=True)
    parser.add_argument("--kastryn-print", required=True)
    parser.add_argument("--station", required=True, help="the demo station (its KASTRYN.TXT)")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    for name in ("kastryn", "kastryn_print", "station"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    tools = ["unshare", "cupsd", "lpadmin", "lp", "enscript", "pdftotext", "pdfinfo", "tmux", "runuser",
             "adduser"]
    missing = [t for t in tools if find_tool(t) is None]
    missing += [path for path in (CUPS_PDF, CUPS_PDF_PPD) if not os.path.exists(path)]
    if os.geteuid() != 0:
        missing.append("root (a cupsd of the test's own in a throwaway root)")
    if missing:
        text = "missing: " + ", ".join(missing)
        log(("FAILED: " if IN_CI else "skipped: ") + text)
        return 1 if IN_CI else SKIPPED

    return in_throwaway_root(args, "qslprint.", run_cases, ("/run", "/var", "/usr", "/etc"),
                             "listings printed through CUPS", "print test failed")


if __name__ == "__main__":
    sys.exit(main())
