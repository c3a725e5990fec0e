# -*- coding: utf-8 -*-
"""Reference host: a small web front-end that shows clib at work.

Python 2.7, standard library only. Serves on 127.0.0.1 with a threaded HTTP
server; every page is built from the module's answers, the way the real
front-end builds its pages. Run through `make demo`, or:

    PYTHONPATH=build python2.7 demo/server.py

Settings (environment):
    CLIB_DEMO_PORT      port to listen on (default 8080; 0 picks a free one)
    CLIB_DEMO_NOW       pinned clock "YYYY-MM-DD HH:MM" on the server's wall
                        clock (default: the module's GetDateTime)
    CLIB_DEMO_STATE     folder for the demo's own files (default build/demo-state)
    CLIB_DEMO_CALENDAR  the calendar to show (default demo/data/calendar.json)
    CLIB_DEMO_ZONE      zone of the server's wall clock (default Etc/UTC)
    CLIB_DEMO_USER, CLIB_DEMO_PASSWORD   the demo account (ada / harbour)
"""
import BaseHTTPServer
import Cookie
import SocketServer
import base64
import cgi
import hmac
import json
import logging
import os
import re
import shutil
import struct
import sys
import threading
import time
import urlparse

import clib

import docedit
import safehtml

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(HERE, "data")
EPOCH_DELTA = 2082844800          # seconds from 1904-01-01 to 1970-01-01
DAY = 86400
MAX_UPLOAD = 4 * 1024 * 1024      # bytes of one uploaded image
MAX_UPLOADS = 4                   # images kept per session
MAX_FORM = 64 * 1024              # bytes of any other request body
COOKIE = "qvsid"
CODECS = {65001: "utf-8", 1252: "cp1252", 1251: "cp1251", 1250: "cp1250", 932: "cp932"}
ZONES = ["Etc/UTC", "Europe/London", "Europe/Berlin", "America/New_York", "Asia/Tokyo",
         "Asia/Kolkata", "Australia/Sydney"]
CALENDAR_VIEWS = {"month": 158, "week": 159, "day": 160}
SHOW_ALL = 0x7F                   # to-dos, tasks, all-day and timed meetings
NO_ALLDAY_COLUMNS = 0x2000        # all-day events take no column of the grid
CALENDAR_FOLDER = 21
CONTACT_FORM = 1000
CSP = ("default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
       "form-action 'self'; frame-ancestors 'none'; img-src 'self' data:; "
       "style-src 'self' 'unsafe-inline'")

log = logging.getLogger("clib-demo")


def setting(name, default):
    value = os.environ.get(name)
    return value if value not in (None, "") else default


CAPTURE = threading.local()


def debug_log(line):
    """The module's log goes to the server's log; a request may also
    collect the lines its own calls write."""
    log.info("clib: %s", line)
    lines = getattr(CAPTURE, "lines", None)
    if lines is not None:
        lines.append(line)


# ---- small helpers ----------------------------------------------------------

def utf8(s):
    if isinstance(s, unicode):
        return s.encode("utf-8")
    return "" if s is None else str(s)


def esc(s):
    """Text for HTML text and attribute values (quotes of both kinds)."""
    return cgi.escape(utf8(s), True).replace("'", "&#39;")


def not_available(what):
    return ("<section class='panel na'><h3>%s</h3><p>not available: this part of the "
            "module is not built yet.</p></section>" % esc(what))


def has(*names):
    return all(hasattr(clib, n) for n in names)


def date_rec(secs):
    """(year, month, day, hour, minute, second, weekday 1=Sunday)."""
    return clib.SecondsToDate(secs)


def to_seconds(y, mo, d, h=0, mi=0):
    return clib.DateToSeconds((y, mo, d, h, mi, 0))


DATE_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}))?$")


def parse_date(text):
    m = DATE_RE.match(text or "")
    if not m:
        return None
    y, mo, d, h, mi = [int(g or 0) for g in m.groups()]
    if not (1970 <= y <= 2039 and 1 <= mo <= 12 and 1 <= d <= 31 and h < 24 and mi < 60):
        return None
    return to_seconds(y, mo, d, h, mi)


WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]


def fmt_day(secs):
    y, mo, d, _, _, _, wd = date_rec(secs)
    return "%s %d %s" % (WEEKDAYS[(wd - 1) % 7], d, MONTHS[mo - 1][:3])


def fmt_time(secs):
    r = date_rec(secs)
    return "%02d:%02d" % (r[3], r[4])


def fmt_stamp(secs):
    r = date_rec(secs)
    return "%04d-%02d-%02d %02d:%02d:%02d" % r[:6]


def iso_day(secs):
    r = date_rec(secs)
    return "%04d-%02d-%02d" % r[:3]


def zone_codes():
    codes = {}
    for line in open(os.path.join(ROOT, "data", "tz", "zone_codes.txt")):
        if line.strip() and not line.startswith("#"):
            code, name = line.split()
            codes[name] = int(code)
    return codes


# ---- the resource file of the front-end's strings ---------------------------

class Strings(object):
    """The application's strings: a copy of localize.rez in the state folder,
    open for the life of the server; lang.js is exported beside it."""

    def __init__(self, build, state):
        folder = os.path.join(state, "rez")
        if not os.path.isdir(folder):
            os.makedirs(folder)
        shutil.copy(os.path.join(build, "localize.rez"), folder)
        self.lock = threading.Lock()   # calls on one handle, one at a time
        self.handle = clib.OpenResourceFile(folder, "localize.rez")
        if self.handle is None:
            raise SystemExit("cannot open %s/localize.rez" % folder)
        clib.GetStringResourcesForJS(self.handle)
        self.lang_js = os.path.join(folder, "js", "lang.js")

    def get(self, list_id, index, default=""):
        with self.lock:
            s = clib.GetStringResource(self.handle, list_id, index)
        return s if s else default

    def command(self, cmd, help=False):
        with self.lock:
            s = clib.GetCommandStringResource(self.handle, cmd, 1 if help else 0)
        return s or ""


def label(list_id, index, tag="span", extra=""):
    """A label: filled in the browser from lang.js (QVLS[list][index])."""
    return "<%s class='lbl' data-ls='%d.%d'%s></%s>" % (tag, list_id, index, extra, tag)


# ---- sample data -------------------------------------------------------------

class Mailbox(object):
    def __init__(self, path):
        doc = json.load(open(path))
        self.owner = doc["owner"]
        self.messages = []
        self.by_id = {}
        for m in doc["messages"]:
            codec = CODECS[m["charset"]]
            runs = []
            for r in m["runs"]:
                if isinstance(r, dict) and "image" in r:
                    r = dict(r, data=self.attachment(m, r["image"]))
                runs.append(r)
            text, block = docedit.build(runs, codec)
            msg = dict(m, body=text.encode(codec), block=block)
            self.messages.append(msg)
            self.by_id[m["id"]] = msg

    @staticmethod
    def attachment(m, name):
        files = m.get("attachments", {})
        return open(os.path.join(DATA, os.path.basename(files[name])), "rb").read()


class Calendar(object):
    REPEAT = {"none": 0, "daily": 1, "weekly": 2, "monthly": 3, "weekdays": 5}

    def __init__(self, path):
        self.doc = json.load(open(path))

    def items(self, monday):
        """The raw calendar items of the folder, as the server hands them
        over, with the days counted from `monday` (a midnight)."""
        out, titles = [], {}
        for n, it in enumerate(self.doc["items"]):
            if "date" in it:
                start = parse_date("%s %s" % (it["date"], it.get("time", "00:00")))
            else:
                h, mi = [int(x) for x in it.get("time", "00:00").split(":")]
                start = monday + it["day"] * DAY + h * 3600 + mi * 60
            web = "e%d" % n
            titles[web] = it["title"]
            todo = 1 if it.get("todo") else 0
            done = 1 if it.get("done") else 0
            out.append((start, 0 if todo else it.get("minutes", 60) * 60,
                        self.REPEAT[it.get("repeat", "none")], 0, 0, 7, todo, 0,
                        1 if done else 0, start + 3600 if done else 0, "", 0, 0, 0, web,
                        1, n + 1, 1, 0, 0, 0))
        return out, titles


# ---- sessions ------------------------------------------------------------------

class WebClient(object):
    """One signed-in browser: registered with the module, found again by the
    ID in its cookie on every request."""

    def __init__(self, user, zone):
        self.user = user
        self.zone = zone
        self.csrf = base64.b32encode(os.urandom(15))
        self.uploads = []        # [(number, name, original, results)]
        self.next_upload = 1
        self.lock = threading.Lock()


ID_RE = re.compile(r"^[A-Za-z0-9_-]{1,64}$")


# ---- the application -------------------------------------------------------

class App(object):
    def __init__(self):
        self.build = os.path.dirname(os.path.abspath(clib.__file__))
        self.state = os.path.abspath(setting("CLIB_DEMO_STATE", os.path.join(ROOT, "build", "demo-state")))
        if not os.path.isdir(self.state):
            os.makedirs(self.state)
        self.user = setting("CLIB_DEMO_USER", "ada")
        self.password = setting("CLIB_DEMO_PASSWORD", "harbour")
        self.t0 = time.time()
        clib.SetDebugLog(debug_log)
        started = clib.Initialize(os.path.join(self.build, "clib.so"))
        if started == 0:
            raise SystemExit("clib.Initialize failed: no localize.rez near %s" % self.build)
        clib.Metrics(1, 0.0)
        self.strings = Strings(self.build, self.state)
        self.codes = zone_codes()
        self.zone = self.codes[setting("CLIB_DEMO_ZONE", "Etc/UTC")]
        self.pinned = parse_date(setting("CLIB_DEMO_NOW", ""))
        self.mailbox = Mailbox(os.path.join(DATA, "mailbox.json"))
        self.calendar = Calendar(setting("CLIB_DEMO_CALENDAR", os.path.join(DATA, "calendar.json")))
        self.packet = json.load(open(os.path.join(DATA, "packet.json")))

    def now(self):
        """The server's wall clock, or the pinned one."""
        return self.pinned if self.pinned else clib.GetDateTime()

    def uptime(self):
        return time.time() - self.t0


# ---- HTML of the pages ------------------------------------------------------

NAV = [("/mail", 128, 1), ("/calendar", 128, 2), ("/contact", 128, 3)]
NAV_MORE = [("/images", "Images"), ("/packet", "Packet"), ("/status", "Status")]


def page(app, client, title, body, active=""):
    nav = []
    if client is not None:
        for href, lst, idx in NAV:
            cls = " class='on'" if href == active else ""
            nav.append("<a href='%s'%s>%s</a>" % (href, cls, label(lst, idx)))
        for href, text in NAV_MORE:
            cls = " class='on'" if href == active else ""
            nav.append("<a href='%s'%s>%s</a>" % (href, cls, esc(text)))
        nav.append("<form method='post' action='/signout' class='signout'>"
                   "<input type='hidden' name='csrf' value='%s'>"
                   "<button type='submit'>%s</button></form>" % (esc(client.csrf), label(128, 9)))
        who = ("<span class='who lbl' data-ls='0.200' data-arg='%s'></span>"
               % esc(client.user))
    else:
        who = ""
    return ("<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
            "<title>%s</title><link rel='stylesheet' href='/static/demo.css'>"
            "<script src='/js/lang.js'></script><script src='/static/app.js'></script>"
            "</head><body><header><strong class='brand'>clib</strong><nav>%s</nav>%s</header>"
            "<main>%s</main><footer>%s</footer></body></html>"
            % (esc(title), "".join(nav), who, body, label(0, 202)))


def csrf_field(client):
    return "<input type='hidden' name='csrf' value='%s'>" % esc(client.csrf)


# ---- the request handler ------------------------------------------------------

class Redirect(Exception):
    def __init__(self, location, cookie=None):
        Exception.__init__(self, location)
        self.location, self.cookie = location, cookie


class HTTPError(Exception):
    def __init__(self, status, message):
        Exception.__init__(self, message)
        self.status, self.message = status, message


class Handler(BaseHTTPServer.BaseHTTPRequestHandler):
    server_version = "clib-demo/1.0"
    sys_version = ""
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        log.info("%s %s", self.address_string(), fmt % args)

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def serve(self, method):
        started = time.time()
        try:
            self.route(method)
        except Redirect as r:
            self.send_response(303)
            self.send_header("Location", r.location)
            if r.cookie:
                self.send_header("Set-Cookie", r.cookie)
            self.common_headers()
            self.send_header("Content-Length", "0")
            self.end_headers()
        except HTTPError as e:
            self.reply(e.status, page(APP, None, "Error", "<p class='error'>%s</p>" % esc(e.message)))
        except Exception:
            log.exception("request failed: %s", self.path)
            self.reply(500, page(APP, None, "Error", "<p class='error'>Something went wrong; "
                                 "the server's log says what.</p>"))
        finally:
            clib.UpdateMetrics(time.time() - started)

    def common_headers(self):
        self.send_header("Content-Security-Policy", CSP)
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("Cache-Control", "no-store")

    def reply(self, status, body, ctype="text/html; charset=utf-8"):
        body = utf8(body)
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.common_headers()
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    # -- sessions

    def client_id(self):
        c = Cookie.SimpleCookie()
        try:
            c.load(self.headers.get("Cookie", ""))
        except Cookie.CookieError:
            return None
        if COOKIE in c and ID_RE.match(c[COOKIE].value):
            return c[COOKIE].value
        return None

    def client(self):
        cid = self.client_id()
        found = clib.GetWebClient(cid) if cid else None
        return found if isinstance(found, WebClient) else None

    def discard(self, n):
        """Reads and drops a refused body of a sane size, so that the client
        sees the answer; a larger one just has its connection closed."""
        if n <= 4 * MAX_UPLOAD:
            while n > 0:
                chunk = self.rfile.read(min(n, 65536))
                if not chunk:
                    break
                n -= len(chunk)

    def form(self, client=None):
        """A url-encoded POST body, size-limited; checks the session's token."""
        n = int(self.headers.get("Content-Length") or 0)
        if n > MAX_FORM:
            self.discard(n)
            raise HTTPError(413, "The request is too large.")
        fields = urlparse.parse_qs(self.rfile.read(n), keep_blank_values=True)
        form = dict((k, v[0]) for k, v in fields.items())
        if client is not None and not hmac.compare_digest(form.get("csrf", ""), client.csrf):
            raise HTTPError(403, "The form is out of date; reload the page.")
        return form

    # -- routing

    ROUTES = [
        ("GET", r"^/signin$", "get_signin", False),
        ("POST", r"^/signin$", "post_signin", False),
        ("GET", r"^/js/lang\.js$", "get_lang_js", False),
        ("GET", r"^/static/(app\.js|demo\.css)$", "get_static", False),
        ("POST", r"^/signout$", "post_signout", True),
        ("GET", r"^/$", "get_home", True),
        ("GET", r"^/mail$", "get_mail", True),
        ("GET", r"^/mail/(m\d{1,4})$", "get_message", True),
        ("GET", r"^/QVP/(m\d{1,4})/([A-Za-z0-9_.-]{1,64})$", "get_attachment", True),
        ("GET", r"^/compose$", "get_compose", True),
        ("POST", r"^/compose$", "post_compose", True),
        ("GET", r"^/calendar$", "get_calendar", True),
        ("GET", r"^/images$", "get_images", True),
        ("POST", r"^/images$", "post_images", True),
        ("GET", r"^/images/(\d{1,6})$", "get_image_page", True),
        ("GET", r"^/images/(\d{1,6})/(original|scaled|cropped|thumbnail)$", "get_image", True),
        ("GET", r"^/contact$", "get_contact", True),
        ("GET", r"^/packet$", "get_packet", True),
        ("GET", r"^/status$", "get_status", True),
    ]

    def route(self, method):
        url = urlparse.urlsplit(self.path)
        self.query = dict((k, v[0]) for k, v in urlparse.parse_qs(url.query).items())
        for m, pattern, name, signed in self.ROUTES:
            match = re.match(pattern, url.path)
            if match and m == method:
                if signed:
                    client = self.client()
                    if client is None:
                        raise Redirect("/signin")
                    return getattr(self, name)(client, *match.groups())
                return getattr(self, name)(*match.groups())
        raise HTTPError(404, "There is no such page.")

    # -- sign-in

    def get_signin(self, failed=False):
        body = ("<section class='signin'><h1>%s</h1>%s"
                "<form method='post' action='/signin'>"
                "<label>Name <input name='user' autocomplete='username'></label>"
                "<label>Password <input name='password' type='password' autocomplete='current-password'></label>"
                "<button type='submit'>Sign in</button></form>"
                "<p class='hint'>Demo account: <code>%s</code> / <code>%s</code></p>%s</section>"
                % (label(128, 1), ("<p class='error'>%s</p>" % label(130, 3)) if failed else "",
                   esc(APP.user), esc(APP.password), label(0, 203, "p")))
        self.reply(403 if failed else 200, page(APP, None, "Sign in", body))

    def post_signin(self):
        form = self.form()
        ok = (hmac.compare_digest(form.get("user", ""), APP.user) and
              hmac.compare_digest(form.get("password", ""), APP.password))
        if not ok:
            return self.get_signin(failed=True)
        client = WebClient(APP.user, APP.zone)
        cid = clib.SetSelfID(client)
        if not cid:
            raise HTTPError(503, "The server cannot take more sessions.")
        raise Redirect("/mail", "%s=%s; Path=/; HttpOnly; SameSite=Strict" % (COOKIE, cid))

    def post_signout(self, client):
        self.form(client)
        clib.RemoveWebClient(self.client_id())
        raise Redirect("/signin", "%s=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" % COOKIE)

    def get_home(self, client):
        raise Redirect("/mail")

    # -- files

    def get_lang_js(self):
        try:
            data = open(APP.strings.lang_js, "rb").read()
        except IOError:
            data = "QVLS = new Array();\n"
        self.reply(200, data, "application/javascript; charset=utf-8")

    def get_static(self, name):
        kind = "application/javascript" if name.endswith(".js") else "text/css"
        data = open(os.path.join(HERE, "static", name), "rb").read()
        self.reply(200, data, kind + "; charset=utf-8")

    # -- mail

    def toolbar(self, commands):
        out = []
        for cmd in commands:
            out.append("<button type='button' title='%s'>%s</button>"
                       % (esc(APP.strings.command(cmd, True)), esc(APP.strings.command(cmd))))
        return "<div class='toolbar'>%s</div>" % "".join(out)

    def get_mail(self, client):
        rows = []
        for m in APP.mailbox.messages:
            rows.append("<tr><td>%s</td><td><a href='/mail/%s'>%s</a></td><td>%s</td><td>%d</td></tr>"
                        % (esc(m["from"]), esc(m["id"]), esc(m["subject"]), esc(m["date"]),
                           len(m["body"]) + len(m["block"])))
        count = (APP.strings.get(129, 10, "^0 of ^1 messages")
                 .replace("^0", str(len(rows))).replace("^1", str(len(rows))))
        body = ("<h1>%s</h1><p class='hint' id='count'>%s</p>%s<p><a class='button' href='/compose'>%s</a></p>"
                "<table class='list'><thead><tr><th>%s</th><th>%s</th><th>%s</th><th>%s</th></tr></thead>"
                "<tbody>%s</tbody></table>"
                % (label(128, 10), esc(count), self.toolbar([1, 2, 3, 4, 5, 15]), esc(APP.strings.command(1)),
                   label(133, 1), label(133, 2), label(133, 4), label(133, 5), "".join(rows)))
        self.reply(200, page(APP, client, APP.strings.get(128, 10, "Inbox"), body, "/mail"))

    def get_message(self, client, mid):
        m = APP.mailbox.by_id.get(mid)
        if m is None:
            raise HTTPError(404, APP.strings.get(130, 6, "The message could not be found."))
        names = "*" if m.get("attachments") else None
        html = clib.ToHTML(m["body"], m["charset"], m["block"], names, m["id"])
        if html in (None, "error"):
            content = "<p class='error'>This message cannot be shown.</p>"
        else:
            content = html  # the module's fragment: the one HTML trusted as it is
        body = ("%s<article class='message'><h1 class='subject'>%s</h1>"
                "<dl><dt>%s</dt><dd>%s</dd><dt>%s</dt><dd>%s</dd><dt>Charset</dt><dd>%d</dd></dl>"
                "<div class='qvbody' id='qvbody'>%s</div></article>"
                % (self.toolbar([2, 3, 4, 5]), esc(m["subject"]), label(133, 1), esc(m["from"]),
                   label(133, 4), esc(m["date"]), m["charset"], content))
        self.reply(200, page(APP, client, m["subject"], body, "/mail"))

    def get_attachment(self, client, mid, name):
        m = APP.mailbox.by_id.get(mid)
        if m is None or name not in m.get("attachments", {}):
            raise HTTPError(404, "There is no such attachment.")
        kind = "image/png" if name.endswith(".png") else "application/octet-stream"
        self.reply(200, Mailbox.attachment(m, name), kind)

    COMPOSE_SAMPLE = ("<p>Hi Ines,</p><p>The <b>budget</b> looks <i>fine</i> &amp; the "
                      "<a href='https://harbourlight.example/fair'>fair page</a> too.</p>"
                      "<ul><li>tents</li><li>lights</li></ul><p>Ada</p>")

    def get_compose(self, client, html=None):
        html = self.COMPOSE_SAMPLE if html is None else html
        result = ""
        if html:
            plain, block = clib.HTMLToPlainDocEdit(html, len(html))
            if plain is None:
                result = "<p class='error'>The module could not read this HTML.</p>"
            else:
                shown = clib.ToHTML(plain, 65001, block, None, "draft")
                result = ("<section class='panel'><h3>Plain text (%d bytes of style data)</h3>"
                          "<pre class='plain'>%s</pre></section>"
                          "<section class='panel'><h3>Shown again</h3><div class='qvbody' id='qvbody'>%s</div></section>"
                          % (len(block), esc(plain), shown if shown not in (None, "error") else ""))
        body = ("<h1>%s</h1><form method='post' action='/compose' class='compose'>%s"
                "<textarea name='html' rows='8' cols='80'>%s</textarea>"
                "<p class='hint'>%s</p><button type='submit'>%s</button></form>%s"
                % (esc(APP.strings.command(1)), csrf_field(client), esc(html),
                   label(0, 201), label(141, 1), result))
        self.reply(200, page(APP, client, "Compose", body, "/mail"))

    def post_compose(self, client):
        form = self.form(client)
        self.get_compose(client, form.get("html", "")[:32768])

    # -- calendar

    def get_calendar(self, client):
        view = self.query.get("view", "week")
        if view not in CALENDAR_VIEWS:
            view = "week"
        zone = client.zone
        if self.query.get("tz", "").isdigit() and int(self.query["tz"]) in APP.codes.values():
            zone = client.zone = int(self.query["tz"])
        source = APP.zone
        now = APP.now()
        shown = parse_date(self.query.get("date", "")) or clib.ConvertTime(now, source, zone)
        first, last = clib.CalculateTimeBracket(shown, CALENDAR_VIEWS[view], 2)
        if first == 0:
            raise HTTPError(400, "No calendar window for that day.")
        # The items are kept on the server's clock; the week they are laid
        # out in is the one around the day shown, in the server's zone.
        monday, _ = clib.CalculateTimeBracket(clib.ConvertTime(shown, zone, source), 159, 2)
        items, titles = APP.calendar.items(monday)
        result = clib.CalcMeetings(items, (first, last, zone, source, CALENDAR_FOLDER,
                                              SHOW_ALL | NO_ALLDAY_COLUMNS, -1))
        if result is None:
            raise HTTPError(500, "The calendar could not be calculated.")
        width, pieces = result
        meetings = [p for p in pieces if not p[13] and not p[14]]
        todos = [p for p in pieces if p[13] or p[14]]
        if view == "month":
            grid = self.month_grid(first, meetings, titles, shown)
        else:
            grid = self.time_grid(first, last, width, meetings, titles)
        body = ("<h1>%s</h1>%s%s<div class='calendar-wrap'>%s%s</div>%s"
                % (label(128, 2), self.calendar_controls(client, view, shown, zone, first, last),
                   "", grid, self.todo_list(todos, titles), self.zone_panel(zone, now, source)))
        self.reply(200, page(APP, client, APP.strings.get(128, 2, "Calendar"), body, "/calendar"))

    def calendar_controls(self, client, view, shown, zone, first, last):
        step = {"month": 28 * DAY, "week": 7 * DAY, "day": DAY}[view]
        if view == "month":
            y, mo = date_rec(shown)[:2]
            prev = to_seconds(y - (mo == 1), 12 if mo == 1 else mo - 1, 1)
            nxt = to_seconds(y + (mo == 12), 1 if mo == 12 else mo + 1, 1)
        else:
            prev, nxt = shown - step, shown + step
        links = []
        for v in ("month", "week", "day"):
            cls = " class='on'" if v == view else ""
            links.append("<a%s href='/calendar?view=%s&amp;date=%s'>%s</a>"
                         % (cls, v, iso_day(shown), esc(v.capitalize())))
        options = []
        for name in ZONES:
            code = APP.codes[name]
            sel = " selected" if code == zone else ""
            options.append("<option value='%d'%s>%s</option>" % (code, sel, esc(clib.TimeZoneString(code))))
        return ("<div class='calnav'><a href='/calendar?view=%s&amp;date=%s'>&#8592;</a> "
                "<span class='range' id='range'>%s &#8211; %s</span> "
                "<a href='/calendar?view=%s&amp;date=%s'>&#8594;</a> %s "
                "<form method='get' action='/calendar' class='tz'><input type='hidden' name='view' value='%s'>"
                "<input type='hidden' name='date' value='%s'><select name='tz' id='tz'>%s</select>"
                "<button type='submit'>Zone</button></form></div>"
                % (view, iso_day(prev), esc(fmt_day(first)), esc(fmt_day(last - 1)), view, iso_day(nxt),
                   " ".join(links), view, iso_day(shown), "".join(options)))

    @staticmethod
    def piece_classes(p):
        cls = ["mtg"]
        if p[9]:
            cls.append("conflict")
        if p[10]:
            cls.append("continued")
        if p[12]:
            cls.append("allday")
        return " ".join(cls)

    def time_grid(self, first, last, width, meetings, titles):
        days = (last - first) // DAY
        slot = 1800
        timed = [p for p in meetings if not p[12]]
        allday = [p for p in meetings if p[12]]
        lo, hi = 7 * 2, 20 * 2
        for p in timed:
            start = (p[1] - first) % DAY // slot
            end = ((p[1] - first) % DAY + p[2] + slot - 1) // slot
            lo, hi = min(lo, start), max(hi, end)
        rows = hi - lo
        cells = []
        # Header row: the days; the all-day row; then one row a half hour.
        for d in range(days):
            cells.append("<div class='dayhead' style='grid-column: %d / span %d; grid-row: 1'>%s</div>"
                         % (2 + d * width, width, esc(fmt_day(first + d * DAY))))
            cells.append("<div class='dayband' style='grid-column: %d / span %d; grid-row: 3 / span %d'></div>"
                         % (2 + d * width, width, rows))
        cells.append("<div class='timehead' style='grid-column: 1; grid-row: 2'>%s</div>" % label(141, 10))
        for r in range(rows):
            t = (lo + r) * slot
            if t % 3600 == 0:
                cells.append("<div class='hour' style='grid-column: 1; grid-row: %d'>%02d:00</div>"
                             % (3 + r, t // 3600))
        for p in allday:
            d = (p[1] - first) // DAY
            cells.append("<div class='%s' data-web='%s' data-day='%d' style='grid-column: %d / span %d; "
                         "grid-row: 2'>%s</div>" % (self.piece_classes(p), esc(p[0]), d, 2 + d * width,
                                                   width, esc(titles.get(p[0], p[0]))))
        for p in timed:
            d = (p[1] - first) // DAY
            start = (p[1] - first) % DAY // slot
            span = max(1, ((p[1] - first) % DAY + p[2] + slot - 1) // slot - start)
            col = 2 + d * width + p[17]
            cells.append("<div class='%s' data-web='%s' data-day='%d' data-col='%d' data-span='%d' "
                         "data-conflict='%d' title='%s' style='grid-column: %d / span %d; grid-row: %d / span %d'>"
                         "<b>%s</b> %s</div>"
                         % (self.piece_classes(p), esc(p[0]), d, p[17], p[18], p[9],
                            esc("%s %s-%s" % (titles.get(p[0], ""), fmt_time(p[1]), fmt_time(p[1] + p[2]))),
                            col, max(1, p[18]), 3 + start - lo, span, esc(fmt_time(p[1])),
                            esc(titles.get(p[0], p[0]))))
        return ("<div class='timegrid' id='grid' data-width='%d' data-days='%d' "
                "style='grid-template-columns: 3.5em repeat(%d, minmax(0, 1fr)); "
                "grid-template-rows: 1.6em 1.6em repeat(%d, 1.1em)'>%s</div>"
                % (width, days, days * width, rows, "".join(cells)))

    def month_grid(self, first, meetings, titles, shown):
        month = date_rec(shown)[1]
        by_day = {}
        for p in meetings:
            by_day.setdefault(((p[3] or p[1]) - first) // DAY, []).append(p)
        rows = []
        for w in range(6):
            cells = []
            for d in range(7):
                day = first + (w * 7 + d) * DAY
                rec = date_rec(day)
                items = "".join("<li class='%s' data-web='%s'>%s %s</li>"
                                % (self.piece_classes(p), esc(p[0]),
                                   "" if p[12] else esc(fmt_time(p[1])), esc(titles.get(p[0], p[0])))
                                for p in by_day.get(w * 7 + d, []))
                cls = "" if rec[1] == month else " class='other'"
                cells.append("<td%s><span class='dnum'>%d</span><ul>%s</ul></td>" % (cls, rec[2], items))
            rows.append("<tr>%s</tr>" % "".join(cells))
        head = "".join("<th>%s</th>" % esc(WEEKDAYS[(1 + d) % 7]) for d in range(7))
        return "<table class='monthgrid' id='grid'><tr>%s</tr>%s</table>" % (head, "".join(rows))

    def todo_list(self, todos, titles):
        items = []
        for p in todos:
            done = p[6] & 8
            items.append("<li class='todo%s' data-web='%s'>%s%s</li>"
                         % (" done" if done else "", esc(p[0]), esc(titles.get(p[0], p[0])),
                            " <em>(overdue)</em>" if p[11] else ""))
        return ("<aside class='todos' id='todos'><h3>%s</h3><ul>%s</ul></aside>"
                % (label(128, 4), "".join(items) or "<li>&#8212;</li>"))

    def zone_panel(self, zone, now, source):
        """The clock in the zone shown, converted three ways."""
        utc = APP.codes["Etc/UTC"]
        local = clib.ConvertTime(now, source, zone)
        true_utc = clib.ConvertTime(now, source, utc)
        as_utc = clib.ConvertTime(local, zone, utc)  # an hour repeated in autumn reads one way
        # The zone's two changes of this year (found day by day, then hour by
        # hour, as wall-clock times before the change) are the rule data that
        # a browser reports about its own zone.
        year = date_rec(local)[0]
        jan1 = to_seconds(year, 1, 1)

        def offset(t):
            return clib.ConvertTime(t, utc, zone) - t
        days = [offset(jan1 + d * DAY) for d in range(366)]
        std, dst = min(days), max(days)
        dst_start = std_start = jan1
        for d in range(1, len(days)):
            if days[d] != days[d - 1]:
                t = jan1 + (d - 1) * DAY
                while offset(t + 3600) == days[d - 1] and t < jan1 + d * DAY:
                    t += 3600
                change = t + 3600 + days[d - 1]  # on the wall clock, before the change
                if days[d] > days[d - 1]:
                    dst_start = change
                else:
                    std_start = change
        from_rules = clib.ConvertTimeToUTC(local, std_start, dst_start, std & 0xFFFFFFFF, dst & 0xFFFFFFFF)
        return ("<section class='panel zone' id='zone'><h3>%s</h3><dl>"
                "<dt>Server clock</dt><dd>%s (%s)</dd><dt>Shown in</dt><dd>%s: %s</dd>"
                "<dt>UTC</dt><dd>%s</dd><dt>Back from the zone</dt><dd>%s</dd>"
                "<dt>UTC from the zone's rules</dt><dd>%s%s</dd></dl></section>"
                % (label(128, 15), esc(fmt_stamp(now)), esc(clib.TimeZoneString(source)),
                   esc(clib.TimeZoneString(zone)), esc(fmt_stamp(local)), esc(fmt_stamp(true_utc)),
                   esc(fmt_stamp(as_utc)), esc(fmt_stamp(from_rules)),
                   "" if clib.ConvertTime(from_rules, utc, zone) == local else
                   " <em>(a daylight period across the new year is outside what these rules express)</em>"))

    # -- images

    def get_images(self, client, message=""):
        items = "".join("<li><a href='/images/%d'>%s</a></li>" % (n, esc(name))
                        for n, name, _, _ in client.uploads)
        body = ("<h1>Images</h1>%s<form method='post' action='/images?csrf=%s' enctype='multipart/form-data'>"
                "<input type='file' name='image' accept='image/*'> <button type='submit'>Upload</button>"
                "<p class='hint'>Up to %d MB. JPEG and PNG are read today.</p></form><ul>%s</ul>"
                % (message, esc(client.csrf), MAX_UPLOAD // (1024 * 1024), items))
        self.reply(200, page(APP, client, "Images", body, "/images"))

    def post_images(self, client):
        if not hmac.compare_digest(self.query.get("csrf", ""), client.csrf):
            raise HTTPError(403, "The form is out of date; reload the page.")
        n = int(self.headers.get("Content-Length") or 0)
        if n > MAX_UPLOAD + 4096:
            self.discard(n)
            raise HTTPError(413, "The image is larger than %d MB." % (MAX_UPLOAD // (1024 * 1024)))
        form = cgi.FieldStorage(fp=self.rfile, headers=self.headers,
                                environ={"REQUEST_METHOD": "POST",
                                         "CONTENT_TYPE": self.headers.get("Content-Type", ""),
                                         "CONTENT_LENGTH": str(n)})
        item = form["image"] if "image" in form else None
        if item is None or not getattr(item, "filename", None):
            return self.get_images(client, "<p class='error'>Choose an image first.</p>")
        data = item.file.read(MAX_UPLOAD + 1)
        if len(data) > MAX_UPLOAD:
            raise HTTPError(413, "The image is larger than %d MB." % (MAX_UPLOAD // (1024 * 1024)))
        name = os.path.basename(item.filename.replace("\\", "/"))[:80] or "image"
        results = process_image(data)
        with client.lock:
            number = client.next_upload
            client.next_upload += 1
            client.uploads.append((number, name, data, results))
            del client.uploads[:-MAX_UPLOADS]
        raise Redirect("/images/%d" % number)

    def upload(self, client, number):
        for n, name, data, results in client.uploads:
            if n == int(number):
                return name, data, results
        raise HTTPError(404, "There is no such image.")

    def get_image_page(self, client, number):
        name, data, results = self.upload(client, number)
        panels = []
        titles = {"scaled": "Scaled (CreateScaledImage)", "cropped": "Cropped (CreateCroppedImage)",
                  "thumbnail": "Thumbnail, read back from its resource fork (MakeThumbnailResFork)"}
        for kind in ("scaled", "cropped", "thumbnail"):
            out = results[kind]
            if out is None:
                panels.append("<section class='panel refused' id='%s'><h3>%s</h3><p>The module refused this "
                              "image: %s</p></section>" % (kind, esc(titles[kind]), esc(results["why"])))
            else:
                panels.append("<section class='panel' id='%s'><h3>%s</h3><img src='/images/%d/%s' alt='%s'>"
                              "<p>%d bytes of JPEG</p></section>"
                              % (kind, esc(titles[kind]), int(number), kind, esc(kind), len(out)))
        body = ("<h1>Images</h1><p>%s: %s, %d bytes%s</p><div class='images'>%s</div>"
                % (esc(name), esc(results["format"]), len(data),
                   (", %d &#215; %d" % results["size"]) if results["size"] else "", "".join(panels)))
        self.reply(200, page(APP, client, "Images", body, "/images"))

    def get_image(self, client, number, kind):
        name, data, results = self.upload(client, number)
        out = data if kind == "original" else results[kind]
        if out is None or kind == "original":
            raise HTTPError(404, "There is no such image.")
        self.reply(200, out, "image/jpeg")

    # -- the contact form

    def get_contact(self, client):
        # The forms file is opened for the page and closed after it.
        handle = clib.OpenResourceFile(APP.build, "localize.rez")
        if handle is None:
            raise HTTPError(500, "The forms file cannot be opened.")
        try:
            if has("GetFormString", "GetFormTitle", "GetEnumerationString", "GetDefaultFieldValue"):
                body = self.contact_form(handle)
            else:
                body = "<h1>%s</h1>%s" % (label(128, 3), not_available("Contact form"))
        finally:
            clib.CloseResourceFile(handle)
        self.reply(200, page(APP, client, APP.strings.get(128, 3, "Contacts"), body, "/contact"))

    @staticmethod
    def contact_form(handle):
        contact = json.load(open(os.path.join(DATA, "contact.json")))
        title = clib.GetFormTitle(handle, CONTACT_FORM, 1) or ""
        fields = []
        for fid in range(1, 10):
            fragment = clib.GetFormString(handle, CONTACT_FORM, fid, 0, 0, "", "")
            default = clib.GetDefaultFieldValue(handle, CONTACT_FORM, fid, 0)
            html = safehtml.clean(fill_placeholders(fragment or "", contact.get(str(fid), {}), default))
            caption = default_of(default).get("t")
            if not isinstance(caption, basestring) or caption == "(null)":
                caption = ""
            fields.append("<div class='field' data-field='%d'><span class='caption'>%s</span> %s</div>"
                          % (fid, esc(caption), html))
        items = []
        for val in range(0, 6):
            text = clib.GetEnumerationString(handle, CONTACT_FORM, 3, 1, val)
            if text:
                items.append("<li>%d: %s</li>" % (val, esc(text)))
        whole = clib.GetEnumerationString(handle, CONTACT_FORM, 7, 0, 0) or ""
        return ("<h1>%s</h1><form class='contact' method='get' action='/contact'>%s</form>"
                "<section class='panel'><h3>Category items</h3><ul>%s</ul>"
                "<p>Priority: <code>%s</code></p></section>"
                % (esc(title), "".join(fields), "".join(items), esc(whole)))

    # -- the packet

    def get_packet(self, client):
        packet = APP.packet
        raw = packet["bytes"].decode("hex")
        seq = packet["sequence"]
        plain, seq_after = clib.Decrypt(raw, seq)
        again, seq_again = clib.DecryptInPlace(raw, seq)
        same = "the same" if (plain, seq_after) == (again, seq_again) else "DIFFERENT"
        body = ("<h1>Packet</h1><section class='panel'><h3>Received (%d bytes, sequence %d)</h3>"
                "<pre class='hex'>%s</pre></section>"
                "<section class='panel'><h3>Deciphered</h3><pre class='plain'>%s</pre>"
                "<dl><dt>Checksum</dt><dd id='checksum'>0x%04X (%s)</dd><dt>Next sequence</dt><dd>%d</dd>"
                "<dt>Deciphered in place</dt><dd>%s</dd></dl></section>"
                % (len(raw), seq, esc(hexdump(raw)), esc(plain), clib.CheckSum(plain),
                   "matches the packet's" if clib.CheckSum(plain) == packet["checksum"] else
                   "the packet says 0x%04X" % packet["checksum"], seq_after, same))
        self.reply(200, page(APP, client, "Packet", body, "/packet"))

    # -- status

    def get_status(self, client):
        count, total, interval, users = clib.GetMetrics(APP.uptime())
        body = ("<h1>Status</h1><section class='panel'><h3>Requests since the last look</h3><dl>"
                "<dt>Requests</dt><dd>%d</dd><dt>Time spent</dt><dd>%.3f s</dd>"
                "<dt>Interval</dt><dd>%.1f s</dd><dt>Average</dt><dd>%s</dd>"
                "<dt>Signed-in users</dt><dd>%d</dd></dl></section>"
                "<section class='panel'><h3>Clock</h3><dl><dt>Server wall clock</dt><dd>%s</dd>"
                "<dt>Shown as now</dt><dd>%s%s</dd></dl></section>"
                % (count, total, interval, ("%.1f ms" % (1000 * total / count)) if count else "&#8212;",
                   users, esc(fmt_stamp(clib.GetDateTime())), esc(fmt_stamp(APP.now())),
                   " (pinned)" if APP.pinned else ""))
        self.reply(200, page(APP, client, "Status", body, "/status"))


# ---- images ------------------------------------------------------------------

def image_info(data):
    """(format name, (width, height) or None) from the first bytes."""
    if data[:8] == "\x89PNG\r\n\x1a\n" and len(data) >= 24:
        return "PNG", struct.unpack(">II", data[16:24])
    if data[:3] == "GIF" and len(data) >= 10:
        return "GIF", struct.unpack("<HH", data[6:10])
    if data[:2] == "BM" and len(data) >= 26:
        w, h = struct.unpack("<ii", data[18:26])
        return "BMP", (abs(w), abs(h))
    if data[:2] == "\xff\xd8":
        at = 2
        while at + 9 < len(data) and data[at] == "\xff":
            marker = ord(data[at + 1])
            (length,) = struct.unpack(">H", data[at + 2:at + 4])
            if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
                h, w = struct.unpack(">HH", data[at + 5:at + 9])
                return "JPEG", (w, h)
            at += 2 + length
        return "JPEG", None
    if data[:1] == "\x0a":
        return "PCX", None
    return "unknown", None


def read_fork(data):
    """{(type, id): bytes} of a resource fork (data area and map)."""
    data_off, map_off, _, _ = struct.unpack(">iiii", data[:16])
    type_list, _, types_minus_one = struct.unpack(">HHh", data[map_off + 24:map_off + 30])
    out = {}
    lists = map_off + type_list
    for t in range(types_minus_one + 1):
        rtype, n_minus_one, ref_off = struct.unpack(">4shH", data[lists + 2 + 8 * t:lists + 10 + 8 * t])
        for r in range(n_minus_one + 1):
            ref = lists + ref_off + 12 * r
            rid, _, attrs = struct.unpack(">hhI", data[ref:ref + 8])
            block = data_off + (attrs & 0xFFFFFF)
            (length,) = struct.unpack(">I", data[block:block + 4])
            out[(rtype, rid)] = data[block + 4:block + 4 + length]
    return out


def process_image(data):
    fmt, size = image_info(data)
    results = {"format": fmt, "size": size, "why": ""}
    lines = CAPTURE.lines = []
    try:
        w, h = size if size else (320, 240)
        scale = min(1.0, 320.0 / max(w, 1), 240.0 / max(h, 1))
        sw, sh = max(1, int(w * scale)), max(1, int(h * scale))
        results["scaled"] = clib.CreateScaledImage(data, sw, sh, 0)
        side = min(w, h)
        left, top = (w - side) // 2, (h - side) // 2
        results["cropped"] = clib.CreateCroppedImage(data, left, top, left + side, top + side, 0)
        fork = clib.MakeThumbnailResFork(data, 64, 64, 0)
        thumb = None
        if fork:
            try:
                thumb = read_fork(fork).get(("JPEG", 32765))
            except (struct.error, IndexError):
                thumb = None
        results["thumbnail"] = thumb
    finally:
        CAPTURE.lines = None
    why = "%s is not a format the module reads today" % fmt if fmt not in ("PNG", "JPEG") else \
          "the module could not decode this %s" % fmt
    results["why"] = why + (" (%s)" % "; ".join(lines) if lines else "")
    return results


# ---- forms -------------------------------------------------------------------

def default_of(default_json):
    """The field's default as the module writes it, {"t": text, "v": value};
    {} when there is none or it does not read as JSON."""
    try:
        value = json.loads(default_json) if default_json else {}
    except ValueError:
        return {}
    return value if isinstance(value, dict) else {}


PLACEHOLDER = re.compile(r"\$\{([^}]{0,200})\}")


def fill_placeholders(fragment, values, default_json):
    """The few page-template expressions that field fragments use, each
    replaced by the contact's own value, HTML-escaped."""
    default = default_of(default_json).get("v")

    def value(m):
        expr = m.group(1).replace(" ", "")
        v = values.get("value")
        if expr.startswith("webutil.getHexColour("):
            return esc(v or "#336699")
        if expr.startswith("util.html_escape(") or expr.startswith("webutil.stripNone("):
            if v is None:
                v = default if default is not None else ""
            return esc(v)
        return ""
    return PLACEHOLDER.sub(value, fragment)


def hexdump(data):
    lines = []
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        lines.append("%04X  %-48s %s" % (at, " ".join("%02X" % ord(c) for c in chunk),
                                          "".join(c if 32 <= ord(c) < 127 else "." for c in chunk)))
    return "\n".join(lines)


# ---- the server -----------------------------------------------------------------

class Server(SocketServer.ThreadingMixIn, BaseHTTPServer.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


APP = None


def main():
    global APP
    logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                        format="%(asctime)s %(threadName)s %(message)s")
    APP = App()
    port = int(setting("CLIB_DEMO_PORT", "8080"))
    httpd = Server(("127.0.0.1", port), Handler)
    url = "http://127.0.0.1:%d/" % httpd.server_address[1]
    print "clib demo: %s  (sign in as %s / %s; Ctrl-C stops)" % (url, APP.user, APP.password)
    sys.stdout.flush()
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        httpd.server_close()


if __name__ == "__main__":
    main()
