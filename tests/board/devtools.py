"""Debian's headless Chromium driven over the DevTools protocol.

The protocol runs over a pipe (`--remote-debugging-pipe`: Chromium reads
commands from its descriptor 3 and writes answers and events to its
descriptor 4, each a JSON text ended by a NUL byte), so no port is opened
and no websocket client is needed.
"""

import base64
import fcntl
import json
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]


class DevToolsError(Exception):
    pass


def find_chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def png_size(data):
    """Width and height from a PNG's IHDR chunk."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise DevToolsError("not a PNG")
    return struct.unpack(">II", data[16:24])


def high_pipe():
    """A pipe whose two ends are above 9, clear of the numbers 3 and 4 the
    browser's ends move to."""
    ends = []
    for end in os.pipe():
        ends.append(fcntl.fcntl(end, fcntl.F_DUPFD, 10))
        os.close(end)
    return ends


class Chromium:
    """One browser with a fresh profile; `page()` opens a tab."""

    def __init__(self, work, timeout=30):
        self.profile = tempfile.mkdtemp(prefix="chromium.", dir=work)
        self.timeout = timeout
        self.next_id = 0
        self.events = []
        self.buffer = b""
        commands_read, self.commands = high_pipe()
        self.answers, answers_write = high_pipe()
        self.log = open(os.path.join(self.profile, "stderr"), "wb")
        flags = FLAGS + [f"--user-data-dir={self.profile}", "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root

        # bash (which takes descriptors above 9) puts the pipe ends at 3 and 4 and becomes Chromium.
        self.process = subprocess.Popen(
            ["bash", "-c", f'exec "$0" "$@" 3<&{commands_read} 4>&{answers_write} '
             f'{commands_read}<&- {answers_write}>&-', find_chromium(), *flags, "about:blank"],
            pass_fds=(commands_read, answers_write), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.log, env=dict(os.environ, HOME=self.profile))
        os.close(commands_read)
        os.close(answers_write)

    def stderr(self):
        return open(os.path.join(self.profile, "stderr"), errors="replace").read()[-3000:]

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.answers], [], [], left)[0]:
                raise DevToolsError("Chromium did not answer in time")
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                raise DevToolsError("Chromium ended:\n" + self.stderr())
            self.buffer += chunk
        text, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(text)

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise DevToolsError(f"{method}: {answer['error']}")
                return answer["result"]
            self.events.append(answer)

    def wait_event(self, methods, session, since=0):
        """The first of the events `methods` of `session` from position
        `since` of the event list, waiting for it when it has not come yet."""
        deadline = time.monotonic() + self.timeout
        position = since
        while True:
            while position < len(self.events):
                event = self.events[position]
                position += 1
                if event.get("method") in methods and event.get("sessionId") == session:
                    return event
            self.events.append(self._read_message(deadline))

    def page(self, width, height, mobile=False, scripts=True):
        return Page(self, width, height, mobile, scripts)

    def close(self):
        if self.process.poll() is None:
            try:
                self.call("Browser.close")
                self.process.wait(timeout=10)
            except (DevToolsError, OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """A tab with a fixed viewport (a phone's when `mobile`)."""

    def __init__(self, browser, width, height, mobile, scripts):
        self.browser = browser
        target = browser.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = browser.call("Target.attachToTarget", targetId=target,
                                    flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=mobile)
        self.call("Emulation.setScrollbarsHidden", hidden=True)  # the width is all the page's
        self.width = width
        if not scripts:
            self.call("Emulation.setScriptExecutionDisabled", value=True)

    def call(self, method, **params):
        return self.browser.call(method, self.session, **params)

    def _until_loaded(self, action):
        since = len(self.browser.events)
        result = action()
        event = self.browser.wait_event(("Page.loadEventFired", "Page.downloadWillBegin"),
                                        self.session, since)
        if event["method"] == "Page.downloadWillBegin":
            raise DevToolsError(f"{event['params']['url']} was downloaded, not shown")
        return result

    def load(self, url):
        result = self._until_loaded(lambda: self.call("Page.navigate", url=url))
        if result.get("errorText"):
            raise DevToolsError(f"{url}: {result['errorText']}")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise DevToolsError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def text(self):
        return self.evaluate("document.body.innerText")

    def url(self):
        return self.evaluate("location.href")

    def node(self, selector):
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        if not node:
            raise DevToolsError(f"no {selector} on the page")
        return node

    def type_into(self, selector, text):
        self.call("DOM.focus", nodeId=self.node(selector))
        self.call("Input.insertText", text=text)

    def click(self, selector):
        """A left click in the middle of the element, as a user makes it;
        waits for the page it loads."""
        quad = self.call("DOM.getBoxModel", nodeId=self.node(selector))["model"]["content"]
        x, y = sum(quad[0::2]) / 4, sum(quad[1::2]) / 4
        def press_and_release():
            for kind in ("mousePressed", "mouseReleased"):
                self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                          clickCount=1)
        self._until_loaded(press_and_release)

    def screenshot(self):
        """The whole document as a PNG: as wide as the viewport, or wider
        when the document sticks out of it."""
        width, height = self.evaluate(
            "[document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
        shot = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                         clip={"x": 0, "y": 0, "width": max(width, self.width), "height": height,
                               "scale": 1})
        return base64.b64decode(shot["data"])
