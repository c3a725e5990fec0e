"""Shared harness of the browser tests: starts the demo server (Python 2.7,
the built module) on a free port with a pinned clock and a state folder of
its own, starts headless Chromium, and drives it over the DevTools protocol
through a minimal WebSocket client. Everything talks to 127.0.0.1 only.

Environment (CTest sets it): CLIB_PYTHON2, CLIB_BUILD_DIR, CLIB_SOURCE_DIR,
optionally CLIB_DEMO_LD_PRELOAD (the sanitizer runtime, for the server only)
and CLIB_CHROMIUM (default /usr/bin/chromium).
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

SOURCE = os.environ.get("CLIB_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("CLIB_BUILD_DIR") or os.path.join(SOURCE, "build")
PYTHON2 = os.environ.get("CLIB_PYTHON2", "python2.7")
CHROMIUM = os.environ.get("CLIB_CHROMIUM", "/usr/bin/chromium")
HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 30  # seconds before a step that never finishes fails the test


class DemoServer:
    """The demo, started as `make demo` starts it, on a port of its own."""

    def __init__(self, now="2026-03-11 10:00", calendar=None):
        self.state = tempfile.mkdtemp(prefix="clib-demo-")
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        env.update(PYTHONPATH=BUILD, PYTHONDONTWRITEBYTECODE="1", CLIB_DEMO_PORT="0",
                   CLIB_DEMO_NOW=now, CLIB_DEMO_STATE=self.state, HOME=self.state)
        if calendar:
            env["CLIB_DEMO_CALENDAR"] = calendar
        if os.environ.get("CLIB_DEMO_LD_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["CLIB_DEMO_LD_PRELOAD"]
        self.log = open(os.path.join(self.state, "server.log"), "w+")
        self.proc = subprocess.Popen([PYTHON2, os.path.join(SOURCE, "demo", "server.py")], env=env,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if "http://127.0.0.1:" not in line:
            self.stop()
            raise RuntimeError("the demo did not start: %r\n%s" % (line, self.server_log()))
        self.base = line.split()[2].rstrip("/")
        self.cookie = None

    def server_log(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def request(self, path, data=None, headers=None, follow=False):
        """(status, headers, body) of one request, with the session cookie."""
        req = urllib.request.Request(self.base + path, data=data, headers=dict(headers or {}))
        if self.cookie:
            req.add_header("Cookie", self.cookie)
        opener = urllib.request.build_opener(NoRedirect) if not follow else urllib.request.build_opener()
        try:
            with opener.open(req, timeout=WAIT) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def sign_in(self, user="ada", password="harbour"):
        status, headers, _ = self.request(
            "/signin", urllib.parse.urlencode({"user": user, "password": password}).encode())
        assert status == 303, status
        self.cookie = headers["Set-Cookie"].split(";")[0]
        return self.cookie

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.log.close()
        shutil.rmtree(self.state, ignore_errors=True)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class WebSocket:
    """Just enough of RFC 6455 for the DevTools protocol: text frames."""

    def __init__(self, url):
        u = urllib.parse.urlsplit(url)
        self.sock = socket.create_connection((u.hostname, u.port), timeout=WAIT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (u.path, u.netloc, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("no WebSocket: %r" % head)

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        n = len(payload)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def recv(self):
        message = b""
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                (n,) = struct.unpack(">H", self._exact(2))
            elif n == 127:
                (n,) = struct.unpack(">Q", self._exact(8))
            payload = self._exact(n)
            opcode = b0 & 0x0F
            if opcode == 8:
                raise RuntimeError("DevTools closed the connection")
            if opcode in (0, 1, 2):
                message += payload
                if b0 & 0x80:
                    return message.decode()

    def close(self):
        self.sock.close()


class Browser:
    """Headless Chromium with one page, driven over the DevTools protocol."""

    def __init__(self):
        if not os.path.exists(CHROMIUM):
            raise RuntimeError("no browser at %s: run tools/setup_test_deps.sh" % CHROMIUM)
        self.profile = tempfile.mkdtemp(prefix="clib-chromium-")
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
        env["HOME"] = self.profile
        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
             "--remote-debugging-address=127.0.0.1", "--user-data-dir=" + self.profile,
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--disable-background-networking", "--disable-sync", "--disable-component-update",
             "--disable-features=Translate,MediaRouter,OptimizationHints", "--window-size=1280,900",
             "about:blank"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + WAIT
        while not self._read(port_file):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.close()
                raise RuntimeError("Chromium did not start")
            time.sleep(0.05)
        port = int(self._read(port_file).split()[0])
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=WAIT))
        page = [p for p in pages if p["type"] == "page"][0]
        self.ws = WebSocket(page["webSocketDebuggerUrl"])
        self.next_id = 0
        self.events = []
        self.dialogs = []
        self.call("Page.enable")
        self.call("Runtime.enable")

    @staticmethod
    def _read(path):
        try:
            with open(path) as f:
                return f.read().strip()
        except OSError:
            return ""

    def call(self, method, **params):
        self.next_id += 1
        mid = self.next_id
        self.ws.send(json.dumps({"id": mid, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == mid:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            self._event(msg)

    def _event(self, msg):
        if msg.get("method") == "Page.javascriptDialogOpening":
            # A script reached alert(): note it, and dismiss it so the page goes on.
            self.dialogs.append(msg["params"].get("message"))
            self.ws.send(json.dumps({"id": 0, "method": "Page.handleJavaScriptDialog",
                                     "params": {"accept": False}}))
        elif "method" in msg:
            self.events.append(msg)

    def wait_event(self, name):
        for i, msg in enumerate(self.events):
            if msg["method"] == name:
                return self.events.pop(i)
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("method") == name:
                return msg
            self._event(msg)

    def set_cookie(self, base, cookie):
        name, value = cookie.split("=", 1)
        self.call("Network.setCookie", name=name, value=value, url=base + "/")

    def goto(self, url):
        self.events = [e for e in self.events if e["method"] != "Page.loadEventFired"]
        self.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")

    def js(self, expression):
        """The value of an expression evaluated in the page (JSON-able)."""
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError("page script failed: %s" % r["exceptionDetails"])
        return r["result"].get("value")

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.ws.close()
        finally:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(WAIT)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            # The browser's helper processes may still be writing the profile
            # for a moment after the main one has gone.
            for _ in range(20):
                shutil.rmtree(self.profile, ignore_errors=True)
                if not os.path.exists(self.profile):
                    break
                time.sleep(0.1)


class BrowserTest(unittest.TestCase):
    """One demo server and one browser for the test class, signed in."""
    calendar = None

    @classmethod
    def setUpClass(cls):
        cls.server = DemoServer(calendar=cls.calendar)
        try:
            cls.server.sign_in()
            cls.browser = Browser()
            cls.browser.set_cookie(cls.server.base, cls.server.cookie)
        except BaseException:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.close()
        finally:
            cls.server.stop()

    def open(self, path):
        self.browser.goto(self.server.base + path)
        return self.browser
