#!/usr/bin/env python3
"""orvane-mail behind a real Postfix.

Debian's Postfix, run in private mount, network and PID namespaces on
loopback, its configuration a copy bound over /etc/postfix and its queue a
tmpfs; qsl-bureau-mail-connect connects orvane-mail to it; the stations are
SMTP clients on loopback (swaks) and their mailboxes Maildirs (Postfix's
virtual delivery), read back. A request by e-mail must be answered within
2 s with the lines that orvane's packet reply has for the same request;
bounces, automatic and list mail, a loop through the bureau's own address
and a forged sender past the daily limit are left unanswered, nothing is
answered twice.

Exit status: 0 passed, 1 failed, 77 skipped (only outside CI, when not root
or Postfix, swaks or unshare is missing).
"""
import argparse
import email
import email.policy
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_test import IN_CI, SKIPPED, bring_loopback_up, check, find_tool, log  # noqa: E402

BUREAU = "qsl@bureau.test"
DAILY = 3


def reexec_in_private_namespaces():
    os.execv(find_tool("unshare"), [
        "unshare", "-m", "-n", "--pid", "--fork", "--mount-proc", "--", "sh", "-c",
        '"$@"; exit $?', "sh", sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:], "--in-namespace"])


def run(*args, check_status=True):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=60)
    check(not check_status or result.returncode == 0,
          f"{' '.join(args)}: status {result.returncode}\n{result.stdout}{result.stderr}")
    return result


class Postfix:
    """A Postfix of the test's own, in the namespaces."""

    def __init__(self, work, user):
        self.work, self.user = work, user
        self.config = os.path.join(work, "postfix")
        self.mail = os.path.join(work, "mail")
        self.log = os.path.join(work, "postfix.log")
        shutil.copytree("/etc/postfix", self.config, symlinks=True)
        # A machine without a mail configuration has no main.cf yet.
        main_cf = os.path.join(self.config, "main.cf")
        if not os.path.exists(main_cf):
            shutil.copy("/usr/share/postfix/main.cf.debian", main_cf)
        run("mount", "--make-rprivate", "/")
        run("mount", "--bind", self.config, "/etc/postfix")
        postfix_user = pwd.getpwnam("postfix")
        for queue, owner in (("/var/spool/postfix", 0), ("/var/lib/postfix", postfix_user.pw_uid)):
            run("mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", queue)
            os.chown(queue, owner, owner and postfix_user.pw_gid)
        os.makedirs(self.mail)
        os.chown(self.mail, user.pw_uid, user.pw_gid)
        settings = {
            "compatibility_level": "3.6",
            "myhostname": "bureau.test",
            "mydestination": "bureau.test",
            "inet_interfaces": "loopback-only",
            "inet_protocols": "ipv4",
            "mynetworks": "127.0.0.0/8",
            "local_recipient_maps": "",
            "maillog_file": self.log,
            "maillog_file_prefixes": work,
            "virtual_mailbox_domains": "station.test",
            "virtual_mailbox_base": self.mail,
            "virtual_mailbox_maps": "inline:{ f6xyz@station.test=f6xyz/, victim@station.test=victim/, "
                                    "john@station.test=john/ }",
            "virtual_uid_maps": f"static:{user.pw_uid}",
            "virtual_gid_maps": f"static:{user.pw_gid}",
            "smtpd_banner": "$myhostname ESMTP",
            "disable_dns_lookups": "yes",
            "smtp_dns_support_level": "disabled",
        }
        run("postconf", "-e", *[f"{key} = {value}" for key, value in settings.items()])
        # No daemon in a chroot: the tmpfs queue holds none of its files.
        run("postconf", "-F", "*/*/chroot = n")

    def start(self):
        result = run("postfix", "start", check_status=False)
        check(result.returncode == 0, f"postfix start: {result.stdout}{result.stderr}\n{self.log_tail()}")
        log("Postfix started in the namespaces (queue on a tmpfs)")

    def stop(self):
        subprocess.run(["postfix", "stop"], capture_output=True, timeout=60)

    def mailbox(self, name):
        return sorted(glob.glob(os.path.join(self.mail, name, "new", "*")))

    def log_tail(self):
        try:
            with open(self.log, errors="replace") as f:
                return "".join(f.readlines()[-40:])
        except OSError:
            return "(no log)"


def swaks(sender, to, *extra):
    args = [find_tool("swaks"), "--silent", "2", "--server", "127.0.0.1:25", "--from", sender, "--to", to,
            "--helo", "station.test", *extra]
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def packet_reply_lines(orvane, station, listed):
    """The body lines of orvane's reply to F6XYZ for the same list."""
    copy = tempfile.mkdtemp(prefix="mail-packet.")
    for name in ("ORVANE.CNF", "ORVANE.DAT"):
        shutil.copy(os.path.join(station, name), copy)
    with open(os.path.join(copy, "REQ"), "w") as f:
        f.write(f"SP QSL < F6XYZ\nQSL?\n= {listed}\n/EX\n")
    subprocess.run([orvane, "REQ"], cwd=copy, check=True, timeout=30)
    with open(os.path.join(copy, "MAIL.IN"), encoding="cp437", newline="") as f:
        lines = f.read().split("\r\n")
    shutil.rmtree(copy)
    return lines[1:lines.index("/EX")]


def set_count(spool, call, count):
    """Sets one callsign's count in the spool's database, in file order."""
    path = os.path.join(spool, "ORVANE.DAT")
    with open(path, "rb") as f:
        data = f.read()
    entries = {data[i:i + 13].decode("ascii").split(";")[0]: data[i:i + 13] for i in range(0, len(data), 13)}
    entries[call] = f"{call};{count}".ljust(13).encode("ascii")
    with open(path, "r+b") as f:
        f.write(b"".join(entries[key] for key in sorted(entries, key=lambda c: (c + ";").encode())))
        f.truncate()


def read_answer(path):
    with open(path, "rb") as f:
        return email.message_from_binary_file(f, policy=email.policy.default)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--orvane-mail", required=True)
    parser.add_argument("--connect", required=True)
    parser.add_argument("--station", required=True)
    parser.add_argument("--notice-settings", required=True)
    parser.add_argument("--in-namespace", action="store_true")
    args = parser.parse_args()

    missing = [name for name in ("postfix", "postconf", "swaks", "unshare", "setpriv") if find_tool(name) is None]
    if os.geteuid() != 0 or missing:
        why = "not root" if os.geteuid() != 0 else "missing: " + ", ".join(missing)
        log(f"skipped: {why}")
        return 1 if IN_CI else SKIPPED
    if not args.in_namespace:
        reexec_in_private_namespaces()
    bring_loopback_up()

    user = pwd.getpwnam("nobody")
    work = tempfile.mkdtemp(prefix="mailpf.")
    os.chmod(work, 0o755)
    spool = os.path.join(work, "spool")
    os.makedirs(spool)
    for name in ("ORVANE.CNF", "ORVANE.DAT"):
        shutil.copy(os.path.join(args.station, name), spool)
    with open(os.path.join(spool, "mail.conf"), "w") as f:
        f.write(f"address =\nsendmail = /usr/sbin/sendmail\ndaily-replies = {DAILY}\n")
    for path in [spool] + glob.glob(os.path.join(spool, "*")):
        os.chown(path, user.pw_uid, user.pw_gid)

    postfix = Postfix(work, user)
    try:
        # The connect command: shows the change, makes it, and the
        # address lands in mail.conf.
        shown = run("sh", args.connect, "--yes", "--settings", os.path.join(spool, "mail.conf"), BUREAU).stdout
        check("qsl-bureau unix - n n - 1 pipe user=" in shown and "--sender ${sender}" in shown,
              f"the connect command did not show the pipe service:\n{shown}")
        check(run("postconf", "-h", "transport_maps").stdout.strip() == "inline:{ qsl@bureau.test=qsl-bureau: }",
              "transport_maps: " + run("postconf", "-h", "transport_maps").stdout)
        with open(os.path.join(spool, "mail.conf")) as f:
            check(f"address = {BUREAU}\n" in f.read(), "the address is not in mail.conf")
        check(run("sh", args.connect, "--status", check_status=False).returncode == 0, "--status after connecting")
        # The same service for the test's user, spool and build.
        run("postconf", "-M", f"qsl-bureau/unix=qsl-bureau unix - n n - 1 pipe user={user.pw_name} "
            f"directory={spool} argv={os.path.abspath(args.orvane_mail)} --sender ${{sender}} "
            f"--settings {spool}/mail.conf")
        log("connected by qsl-bureau-mail-connect")
        postfix.start()

        listed = "F5ABC dl1abc g3zzz ON7ZZZ"
        expected = packet_reply_lines(args.orvane, spool, listed)
        sent = time.monotonic()
        result = swaks("f6xyz@station.test", BUREAU, "--header", "Subject: QSL?", "--header",
                       "Message-Id: <first@station.test>", "--body", f"Hello,\n= {listed}\n73 de F6XYZ\n")
        check(result.returncode == 0, f"swaks: {result.stdout}{result.stderr}")
        check(wait_for(lambda: postfix.mailbox("f6xyz"), 2.0),
              "no answer in F6XYZ's Maildir within 2 s\n" + postfix.log_tail())
        log(f"answered within {time.monotonic() - sent:.2f} s")
        answer = read_answer(postfix.mailbox("f6xyz")[0])
        body = answer.get_content().split("\n")
        while body and body[-1] == "":
            body.pop()
        check(body == expected, f"the answer's lines:\n{body}\nthe packet reply's:\n{expected}")
        check(answer["Auto-Submitted"] == "auto-replied", "Auto-Submitted: " + str(answer["Auto-Submitted"]))
        check(answer["In-Reply-To"] == "<first@station.test>", "In-Reply-To: " + str(answer["In-Reply-To"]))
        check(answer["Return-Path"] in ("<>", None), "the answer's envelope sender: " + str(answer["Return-Path"]))
        check(answer["From"] == BUREAU, "From: " + str(answer["From"]))
        log("the answer's lines are the packet reply's, with the headers of an automatic reply")

        # Mail that the rules leave unanswered, through the same Postfix.
        unanswered = [
            ("a bounce (the null sender)", "<>", ["--header", "Subject: Undelivered"]),
            ("an auto-reply", "john@station.test", ["--header", "Auto-Submitted: auto-replied"]),
            ("list mail", "john@station.test", ["--header", "List-Id: <hams.station.test>"]),
            ("Precedence: bulk", "john@station.test", ["--header", "Precedence: bulk"]),
            ("a loop through the bureau's own address", BUREAU, []),
        ]
        for name, sender, extra in unanswered:
            result = swaks(sender, BUREAU, "--body", "= F5ABC\n", *extra)
            check(result.returncode == 0, f"{name}: swaks: {result.stdout}{result.stderr}")
        # A forged sender: at most the daily number of answers.
        for i in range(DAILY + 3):
            result = swaks("victim@station.test", BUREAU, "--header", f"Subject: forged {i}",
                           "--header", "Subject: =?utf-8?q?x=0D=0ABcc:_john@station.test?=", "--body", "= F5ABC\n")
            check(result.returncode == 0, f"forged sender: swaks: {result.stdout}{result.stderr}")
        time.sleep(3)
        check(not postfix.mailbox("john"), f"john got {len(postfix.mailbox('john'))} answers\n" + postfix.log_tail())
        check(len(postfix.mailbox("victim")) == DAILY,
              f"the forged sender's victim got {len(postfix.mailbox('victim'))} answers, not {DAILY}")
        check(len(postfix.mailbox("f6xyz")) == 1, "F6XYZ was answered twice")
        queue = run("postqueue", "-p").stdout
        check("Mail queue is empty" in queue, "mail left in the queue:\n" + queue)
        with open(os.path.join(spool, next(n for n in os.listdir(spool) if n.startswith("MAIL") and
                                           n.endswith(".RPT"))), newline="") as f:
            report = f.read().split("\r\n")
        check(report[1].endswith(f" {1 + DAILY}"), f"the e-mail report counts: {report}")
        log(f"{len(unanswered)} mails left unanswered, the forged sender answered {DAILY} times, "
            "nothing answered twice, the queue empty")

        # Cards arrive for a callsign F6XYZ asked about: one notice, by
        # e-mail, from orvane-mail --notices run as the unit runs it (the
        # board side's user, the group postdrop, no new privileges).
        set_count(spool, "G3ZZZ", 4)
        notices = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--groups=postdrop",
                   "--no-new-privs", os.path.abspath(args.orvane_mail), "--notices",
                   "--settings", os.path.join(spool, "mail.conf"), "--notice-settings", args.notice_settings]
        told = subprocess.run(notices, cwd=spool, capture_output=True, text=True, timeout=60)
        check(told.returncode == 0 and "1 notice sent" in told.stdout,
              f"orvane-mail --notices: {told.returncode} {told.stdout}{told.stderr}")
        check(wait_for(lambda: len(postfix.mailbox("f6xyz")) == 2, 2.0),
              "no notice in F6XYZ's Maildir within 2 s\n" + postfix.log_tail())
        notice = read_answer(postfix.mailbox("f6xyz")[-1] if len(postfix.mailbox("f6xyz")) == 2 else "")
        check("G3ZZZ            4 QSL" in notice.get_content().split("\n"), "the notice: " + notice.get_content())
        check(notice["Auto-Submitted"] == "auto-generated", "the notice's Auto-Submitted")
        told = subprocess.run(notices, cwd=spool, capture_output=True, text=True, timeout=60)
        check("0 notices sent" in told.stdout, f"told twice: {told.stdout}{told.stderr}")
        # NOTICES-OFF by replying: answered, and no notice any more.
        result = swaks("f6xyz@station.test", BUREAU, "--header", "Subject: Re: " + str(notice["Subject"]),
                       "--body", "= NOTICES-OFF\n")
        check(result.returncode == 0, f"NOTICES-OFF: swaks: {result.stdout}{result.stderr}")
        check(wait_for(lambda: len(postfix.mailbox("f6xyz")) == 3, 2.0), "NOTICES-OFF was not answered")
        set_count(spool, "G3ZZZ", 6)
        told = subprocess.run(notices, cwd=spool, capture_output=True, text=True, timeout=60)
        check("0 notices sent" in told.stdout, f"told after NOTICES-OFF: {told.stdout}{told.stderr}")
        time.sleep(1)
        check(len(postfix.mailbox("f6xyz")) == 3, "a notice after NOTICES-OFF")
        with open(os.path.join(spool, "MAILASK.DAT")) as f:
            check("f6xyz@" not in f.read(), "F6XYZ's address stays in MAILASK.DAT after NOTICES-OFF")
        log("the notice by e-mail read back from the Maildir, once per rise; NOTICES-OFF honoured")

        run("sh", args.connect, "--remove", "--yes")
        check(run("postconf", "-h", "transport_maps").stdout.strip() == "", "transport_maps left after --remove")
        check(run("postconf", "-M", "qsl-bureau/unix").stdout.strip() == "", "the service left after --remove")
        log("qsl-bureau-mail-connect --remove took both out again")
    finally:
        postfix.stop()
        # The bound configuration and the tmpfs queues go with the namespace.
        shutil.rmtree(work, ignore_errors=True)
    log("passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as failure:  # noqa: BLE001
        log(f"FAILED: {failure}")
        sys.exit(1)
