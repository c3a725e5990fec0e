"""Load harness: many host threads calling every method of the module at once.

    PYTHONPATH=build python2.7 tools/load.py [--threads 8] [--seconds 300]
    PYTHONPATH=build/py3 python3 tools/load.py --seconds 60

It first makes a fixed mix of calls that covers all 33 methods, with good and
bad arguments, and computes each call's answer single-threaded (twice: a call
whose two answers differ is no fixed answer and is refused). Then THREADS
threads each loop over the mix in an order of their own (a random
permutation per round) for SECONDS, comparing every answer with the
single-threaded one. What depends on the clock or on shared state is
checked by what must hold instead:

  - the registry: each thread registers clients of its own, each carrying
    its data, keeps up to 32 of them registered and removes the oldest; every
    client must be found with its data while it is registered and be gone
    once removed, and every client still registered is looked up once more at
    the end: none lost. The client count of GetMetrics must be what the adds
    and removes leave.
  - the metrics: the request counts and times that GetMetrics hands back
    (and resets), summed over every thread, with the last GetMetrics, must
    be the UpdateMetrics calls made; Metrics itself runs in the mix only with
    a bad argument (which answers the state and changes nothing), since a
    good one resets the counters.
  - GetDateTime: within two seconds of the clock at the start plus the
    seconds since.
  - OpenResourceFile: a new handle (an int) each time, closed again at once;
    GetStringResourcesForJS: lang.js beside the file is the single-threaded
    one at the end.
  - Initialize: with a bad argument in the mix; with good ones only at the
    start, unless --with-initialize. Every Initialize that follows a
    GetCommandStringResource rebuilds the character-set translators (the
    menu lookup swaps the language slot of the resource chain, which moves
    the chain's generation) and keeps the replaced set for good, since a
    conversion on another thread may still be using it: about 2.7 MB each
    time, which the memory check would report rather than any fault of the
    threads. The front-end initialises once.

The resident set size (/proc/self/statm) is sampled every 2 seconds; growth
from the end of the first minute (the first fifth of a shorter run) to the
end must stay within --max-growth-mb.

Finally it measures calls per second of the methods that run without the
interpreter's lock (the three image methods, ToHTML, HTMLToPlainDocEdit,
CalcMeetings) and of one method that keeps it (Decrypt, the control) with
1, 2 and 8 threads, and prints the gain over one thread. The exit code is 1
on any mismatch, loss, error or growth beyond the bound, else 0.

tests/host/test_load.py runs the same functions for a short time.
"""
from __future__ import division, print_function

import argparse
import array
import os
import random
import shutil
import struct
import sys
import tempfile
import threading
import time
import zlib

import clib

EPOCH_DELTA = 2082844800
PY3 = sys.version_info[0] >= 3
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
KEEP_CLIENTS = 32  # registered clients a thread keeps before removing the oldest


# ---- fixtures ---------------------------------------------------------------------

def bmp(width, height, seed=0):
    """A 24-bit bottom-up BMP of a colour ramp."""
    row = (width * 3 + 3) // 4 * 4
    lines = []
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytearray(((x * 40 + seed) % 256, (y * 60 + seed) % 256, (x * y) % 256))
        lines.append(bytes(line) + b"\0" * (row - width * 3))
    rows = b"".join(lines)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def png(width, height):
    """An 8-bit RGB PNG of a gradient."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytearray((x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), 96))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def module_build_dir():
    """The build folder: beside the 2.7 module, one level above the 3 one."""
    here = os.path.dirname(os.path.abspath(clib.__file__))
    return here if os.path.exists(os.path.join(here, "localize.rez")) else os.path.dirname(here)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Client(object):
    """What the front-end registers: an object of its own class, with data."""

    def __init__(self, owner, serial):
        self.owner = owner
        self.serial = serial
        self.data = "%d/%d" % (owner, serial)


# ---- the environment and the mix ---------------------------------------------------

class Env(object):
    """The module started as the front-end starts it, a copy of the sample
    localize.rez in a folder of its own (lang.js is written beside it), one
    handle kept open, and the inputs of the mix."""

    def __init__(self, build=None, with_initialize=False):
        self.build = build or module_build_dir()
        self.with_initialize = with_initialize
        self.log = []
        clib.SetDebugLog(self.logger)
        init = clib.Initialize(os.path.join(self.build, "clib.so"))
        if init not in (1, 2):
            raise RuntimeError("Initialize answered %r (no localize.rez in %s?)" % (
                init, self.build))
        self.tmp = tempfile.mkdtemp(prefix="clib-load-")
        shutil.copy(os.path.join(self.build, "localize.rez"), self.tmp)
        self.handle = clib.OpenResourceFile(self.tmp, "localize.rez")
        if self.handle is None:
            raise RuntimeError("cannot open the copy of localize.rez")
        self.lang_js = os.path.join(self.tmp, "js", "lang.js")
        self.bmp = bmp(40, 30)
        self.png = png(48, 32)
        with open(os.path.join(SOURCE, "demo", "data", "sunrise.png"), "rb") as f:
            self.sunrise = f.read()
        self.jpeg = clib.CreateScaledImage(bmp(64, 48, 7), 64, 48, 0)
        html = ("<p>Hello <b>Ada</b>, the plan is at http://harbour.example/fair?a=1&amp;b=2"
                " &amp; mail <i>fair@harbour.example</i>.<br>Caf&eacute; &#x263A; &#8364;</p>")
        self.html = html
        self.plain, self.block = clib.HTMLToPlainDocEdit(html, len(html))
        if PY3:
            self.plain_bytes = self.plain.encode("utf-8", "surrogateescape")
        else:
            self.plain_bytes = self.plain
        self.clock_start = (time.time(), clib.GetDateTime())
        clib.Metrics(1, 10.0)
        self.metrics = [0, 0.0]  # requests and their time handed back by GetMetrics
        self.metrics_lock = threading.Lock()

    def logger(self, line):
        # A bounded tail: the mix logs malformed IDs on every round.
        self.log.append(line)
        if len(self.log) > 1000:
            del self.log[:500]

    def close(self):
        clib.CloseResourceFile(self.handle)
        clib.SetDebugLog(lambda line: None)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def calendar(self):
        """A week of items in March 2026 (so no answer depends on today's
        date), in zone 77 and shown in zone 40; to-dos, repeats, conflicts."""
        start = 1773133200 + EPOCH_DELTA  # 2026-03-10 09:00 UTC
        base = (start, 3600, 1, 0, 0, 7, 0, 0, 0, 0, "", 0, 0, 0, "w", 1, 2, 3, 0, 0, 0)
        items = [base]
        for n in range(12):
            items.append((start + n * 5400, 1800 + n * 600, n % 6, n % 3, 0, n, 0, 0, 0, 0, "",
                          77, 0x3E if n % 6 == 2 else 0, 0, "e%d" % n, 1, n + 10, 1, 0, 0, 0))
        items.append((start - 86400 * 3, 0, 0, 0, 0, 7, 1, 0, 0, 0, "", 0, 0, 0, "todo", 1, 90,
                      1, 0, 0, 0))
        items.append((start + 86400, 0, 0, 0, 0, 7, 1, 0, 1, start + 90000, "", 0, 0, 0, "done",
                      1, 91, 1, 0, 0, 0))
        params = (start - 86400, start + 7 * 86400, 40, 77, 21, 0x7F, -1)
        return items, params


def fixed(env):
    """(name, function, arguments): calls whose answer is the same whenever
    and wherever they are made. Every method appears, with bad arguments
    beside good ones."""
    h = env.handle
    items, params = env.calendar()
    m = clib
    packet = bytes(bytearray(range(256))) * 8
    image_array = array.array("B", bytearray(env.bmp))
    return [
        ("CheckSum", m.CheckSum, (packet,)),
        ("CheckSum bad", m.CheckSum, (None,)),
        ("Decrypt", m.Decrypt, (packet, 7)),
        ("Decrypt bad", m.Decrypt, (b"x", "seven")),
        ("DecryptInPlace", m.DecryptInPlace, (packet[:300], 9)),
        ("DecryptInPlace bad", m.DecryptInPlace, (7,)),
        ("ToHTML", m.ToHTML, (env.plain_bytes, 65001, env.block, None, "m1")),
        ("ToHTML 1252", m.ToHTML, (b"Caf\xe9 \x80 http://x.example/?a=1&b=<2> a@b.example\r\nbye",
                                   1252, b"", "a.png\tb.txt", "m2")),
        ("ToHTML bad", m.ToHTML, (b"Hello", "utf-8", b"", None, "1")),
        ("ToHTML bad charset", m.ToHTML, (b"Hello", 70000, b"", None, "1")),
        ("HTMLToPlainDocEdit", m.HTMLToPlainDocEdit, (env.html, len(env.html))),
        ("HTMLToPlainDocEdit short", m.HTMLToPlainDocEdit, (env.html, 40)),
        ("HTMLToPlainDocEdit bad", m.HTMLToPlainDocEdit, (22, "<p>")),
        ("CalcMeetings", m.CalcMeetings, (items, params)),
        ("CalcMeetings bad item", m.CalcMeetings, ([(1, 2), "x"], params)),
        ("CalcMeetings bad", m.CalcMeetings, (items, None)),
        ("SetDebugLog", m.SetDebugLog, (env.logger,)),
        ("SetDebugLog bad", m.SetDebugLog, (42,)),
        ("SecondsToDate", m.SecondsToDate, (3000000000,)),
        ("SecondsToDate bad", m.SecondsToDate, ("soon",)),
        ("DateToSeconds", m.DateToSeconds, ((2026, 12, 13, 8, 0, 0),)),
        ("DateToSeconds bad", m.DateToSeconds, ("2026",)),
        ("TimeZoneString", m.TimeZoneString, (77,)),
        ("TimeZoneString bad", m.TimeZoneString, (None,)),
        ("CalculateTimeBracket", m.CalculateTimeBracket, (3000000000, 158, 2)),
        ("CalculateTimeBracket bad", m.CalculateTimeBracket, (3000000000,)),
        ("ConvertTime", m.ConvertTime, (3000000000, 0, 77)),
        ("ConvertTime zones", m.ConvertTime, (3000000000, 40, 77)),
        ("ConvertTime bad", m.ConvertTime, (3000000000, "UTC", 77)),
        ("ConvertTimeToUTC", m.ConvertTimeToUTC, (3000000000, 1, 2, 0, 3600)),
        ("ConvertTimeToUTC bad", m.ConvertTimeToUTC, (3000000000,)),
    ] + ([("Initialize", m.Initialize, (os.path.join(env.build, "clib.so"),))]
         if env.with_initialize else []) + [
        ("Initialize bad", m.Initialize, (None,)),
        ("GetWebClient unknown", m.GetWebClient, ("1-2",)),
        ("GetWebClient bad", m.GetWebClient, ("not-an-id",)),
        ("RemoveWebClient bad", m.RemoveWebClient, (None,)),
        ("SetSelfID bad", m.SetSelfID, ()),
        ("OpenResourceFile bad", m.OpenResourceFile, (env.tmp, "missing.rez")),
        ("CloseResourceFile bad", m.CloseResourceFile, ("handle",)),
        ("GetStringResource", m.GetStringResource, (h, 128, 1)),
        ("GetStringResource bad", m.GetStringResource, (h, "128", 1)),
        ("GetCommandStringResource", m.GetCommandStringResource, (h, 3, 0)),
        ("GetCommandStringResource help", m.GetCommandStringResource, (h, 3, 1)),
        ("GetCommandStringResource bad", m.GetCommandStringResource, (h + 99, 3, 0)),
        ("GetFormString", m.GetFormString, (h, 1000, 3, 0, 2, "a='1'", "c")),
        ("GetFormString bad", m.GetFormString, (h, 1000, 11, 0, 2, "a='1'")),
        ("GetFormTitle", m.GetFormTitle, (h, 1000, 1)),
        ("GetFormTitle bad", m.GetFormTitle, (None, 1000, 1)),
        ("GetStringResourcesForJS", m.GetStringResourcesForJS, (h,)),
        ("GetStringResourcesForJS bad", m.GetStringResourcesForJS, (None,)),
        ("GetEnumerationString", m.GetEnumerationString, (h, 1000, 3, 1, 10)),
        ("GetEnumerationString bad", m.GetEnumerationString, (h, 1000, 11, 1)),
        ("Metrics bad", m.Metrics, ("on",)),
        ("UpdateMetrics bad", m.UpdateMetrics, ("fast",)),
        ("GetMetrics bad", m.GetMetrics, ("now",)),
        ("MakeThumbnailResFork", m.MakeThumbnailResFork, (env.jpeg, 24, 24, 0)),
        ("MakeThumbnailResFork png", m.MakeThumbnailResFork, (env.png, 16, 16, 0)),
        ("MakeThumbnailResFork bad", m.MakeThumbnailResFork, (b"not an image", 4, 4, 0)),
        ("CreateScaledImage", m.CreateScaledImage, (env.bmp, 20, 15, 0)),
        ("CreateScaledImage budget", m.CreateScaledImage, (env.sunrise, 40, 30, 600)),
        ("CreateScaledImage array", m.CreateScaledImage, (image_array, 20, 15, 0)),
        ("CreateScaledImage bad", m.CreateScaledImage, (env.bmp, "4", 3, 0)),
        ("CreateCroppedImage", m.CreateCroppedImage, (env.jpeg, 4, 4, 40, 30, 0)),
        ("CreateCroppedImage bad", m.CreateCroppedImage, (env.bmp, 1, 1, 5, 4)),
        ("GetDefaultFieldValue", m.GetDefaultFieldValue, (h, 1000, 3, 0)),
        ("GetDefaultFieldValue bad", m.GetDefaultFieldValue, (h, 1000, 10, None)),
    ]


def expected_answers(mix):
    """Each call's answer, made twice single-threaded; both must agree."""
    answers = {}
    for name, function, args in mix:
        first = function(*args)
        second = function(*args)
        if first != second:
            raise RuntimeError("%s has no fixed answer: %r then %r" % (name, first, second))
        answers[name] = first
    return answers


# ---- the threads -------------------------------------------------------------------

class Tally(object):
    """What the threads found, shared under a lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.calls = 0
        self.mismatches = 0
        self.lost = 0
        self.errors = 0
        self.examples = []

    def note(self, kind, what):
        with self.lock:
            setattr(self, kind, getattr(self, kind) + 1)
            if len(self.examples) < 20:
                self.examples.append("%s: %s" % (kind, what))


class Worker(object):
    """One host thread: the mix in its own order, its own clients."""

    def __init__(self, index, env, mix, answers, tally, deadline):
        self.index = index
        self.env = env
        self.mix = mix
        self.answers = answers
        self.tally = tally
        self.deadline = deadline
        self.random = random.Random(1000 + index)
        self.clients = []  # (id, client), oldest first
        self.serial = 0
        self.added = 0
        self.removed = 0
        self.updates = 0
        self.calls = 0

    # The stateful steps, each one entry of the order.
    def register(self):
        self.serial += 1
        client = Client(self.index, self.serial)
        cid = clib.SetSelfID(client)
        if cid is None:
            self.tally.note("mismatches", "SetSelfID answered None")
            return
        self.added += 1
        self.clients.append((cid, client))
        self.check_found(cid, client)
        if len(self.clients) > KEEP_CLIENTS:
            old_id, old = self.clients.pop(0)
            self.check_found(old_id, old)
            if clib.RemoveWebClient(old_id) is not None:
                self.tally.note("mismatches", "RemoveWebClient answered something")
            self.removed += 1
            if clib.GetWebClient(old_id) is not None:
                self.tally.note("mismatches", "client %s found after its removal" % old_id)

    def check_found(self, cid, client):
        found = clib.GetWebClient(cid)
        if found is not client or found.data != "%d/%d" % (client.owner, client.serial):
            self.tally.note("lost", "client %s of thread %d: found %r" % (cid, self.index, found))

    def open_close(self):
        handle = clib.OpenResourceFile(self.env.tmp, "localize.rez")
        if not isinstance(handle, int if PY3 else (int, long)):  # noqa: F821 (2.7's long)
            self.tally.note("mismatches", "OpenResourceFile answered %r" % (handle,))
            return
        if clib.GetFormTitle(handle, 1000, 1) != self.answers["GetFormTitle"]:
            self.tally.note("mismatches", "GetFormTitle of a fresh handle")
        if clib.CloseResourceFile(handle) is not None:
            self.tally.note("mismatches", "CloseResourceFile answered something")

    def metrics(self):
        clib.UpdateMetrics(0.25)
        self.updates += 1
        if self.random.random() < 0.2:
            got = clib.GetMetrics(100.0)
            if not (isinstance(got, tuple) and len(got) == 4):
                self.tally.note("mismatches", "GetMetrics answered %r" % (got,))
                return
            with self.env.metrics_lock:
                self.env.metrics[0] += got[0]
                self.env.metrics[1] += got[1]

    def clock(self):
        got = clib.GetDateTime()
        t0, g0 = self.env.clock_start
        want = g0 + (time.time() - t0)
        if not isinstance(got, (int, type(2 ** 64))) or abs(got - want) > 2:
            self.tally.note("mismatches", "GetDateTime %r, want about %d" % (got, want))

    def steps(self):
        steps = [(name, function, args) for name, function, args in self.mix]
        steps += [("register", self.register, None), ("register", self.register, None),
                  ("open_close", self.open_close, None), ("metrics", self.metrics, None),
                  ("clock", self.clock, None)]
        return steps

    def run(self):
        steps = self.steps()
        try:
            while time.time() < self.deadline:
                self.random.shuffle(steps)
                for name, function, args in steps:
                    if args is None:
                        function()
                    else:
                        got = function(*args)
                        if got != self.answers[name]:
                            self.tally.note("mismatches", "%s: %r, want %r" % (
                                name, short(got), short(self.answers[name])))
                    self.calls += 1
        except Exception as e:  # pragma: no cover - reported as a failure
            self.tally.note("errors", "thread %d: %r" % (self.index, e))

    def finish(self):
        """The end check: every client still registered is found."""
        for cid, client in self.clients:
            self.check_found(cid, client)


def short(value):
    text = repr(value)
    return text if len(text) < 120 else text[:117] + "..."


def run_load(env, threads, seconds, sample_every=2.0, report=print):
    """Runs the mix on `threads` threads for `seconds`; the result dict
    (calls, mismatches, lost, errors, examples, rss samples, ...)."""
    mix = fixed(env)
    answers = expected_answers(mix)
    covered = set(function.__name__ for _, function, _ in mix if hasattr(function, "__name__"))
    methods = set(n for n in dir(clib) if not n.startswith("__"))
    # The stateful steps call the rest.
    covered |= set(["SetSelfID", "GetWebClient", "RemoveWebClient", "OpenResourceFile",
                    "CloseResourceFile", "UpdateMetrics", "GetMetrics", "GetDateTime", "Metrics"])
    # Initialize with good arguments is Env's first call (and is in the mix
    # with --with-initialize).
    covered.add("Initialize")
    missing = methods - covered
    if missing:
        raise RuntimeError("the mix misses %s" % sorted(missing))
    with open(env.lang_js, "rb") as f:
        lang_js = f.read()
    users_before = clib.GetMetrics(100.0)[3]
    # GetMetrics just handed back (and reset) what the expected answers
    # counted; from here every request is counted below.
    tally = Tally()
    start = time.time()
    deadline = start + seconds
    workers = [Worker(i, env, mix, answers, tally, deadline) for i in range(threads)]
    pool = [threading.Thread(target=w.run) for w in workers]
    for t in pool:
        t.daemon = True
        t.start()
    samples = [(0.0, rss_bytes())]
    last_print = start
    while any(t.is_alive() for t in pool):
        time.sleep(min(sample_every, max(0.05, deadline - time.time() + 0.05)))
        now = time.time()
        samples.append((now - start, rss_bytes()))
        if report is not None and now - last_print >= 30:
            last_print = now
            report("  %4.0f s  calls %d  mismatches %d  lost %d  rss %.1f MB" % (
                now - start, sum(w.calls for w in workers), tally.mismatches, tally.lost,
                samples[-1][1] / 1048576.0))
    for t in pool:
        t.join()
    elapsed = time.time() - start
    for w in workers:
        w.finish()
    # The metrics: every UpdateMetrics counted once, its time with it.
    final = clib.GetMetrics(100.0)
    requests = env.metrics[0] + final[0]
    request_time = env.metrics[1] + final[1]
    updates = sum(w.updates for w in workers)
    if requests != updates or abs(request_time - 0.25 * updates) > 1e-6:
        tally.note("lost", "metrics counted %d requests (%.2f s) of %d" % (
            requests, request_time, updates))
    users = final[3]
    want_users = users_before + sum(w.added - w.removed for w in workers)
    if users != want_users:
        tally.note("lost", "GetMetrics counts %d clients, want %d" % (users, want_users))
    with open(env.lang_js, "rb") as f:
        if f.read() != lang_js:
            tally.note("mismatches", "lang.js differs from the single-threaded export")
    # Leave the registry as it was found.
    for w in workers:
        for cid, _ in w.clients:
            clib.RemoveWebClient(cid)
    mark = min(60.0, seconds / 5.0)
    at_mark = [rss for t, rss in samples if t <= mark][-1]
    return {
        "threads": threads,
        "seconds": elapsed,
        "calls": sum(w.calls for w in workers),
        "mismatches": tally.mismatches,
        "lost": tally.lost,
        "errors": tally.errors,
        "examples": tally.examples,
        "clients": sum(w.added for w in workers),
        "clients_kept": sum(len(w.clients) for w in workers),
        "updates": updates,
        "mix": len(mix),
        "mark": mark,
        "rss_mark": at_mark,
        "rss_end": samples[-1][1],
        "rss_max": max(rss for _, rss in samples),
        "samples": samples,
    }


# ---- throughput ----------------------------------------------------------------------

def bench_cases(env):
    """(name, function, arguments, releases the lock): one heavier call of
    each method that lets the lock go, and the control."""
    big_bmp = bmp(320, 240)
    body = (b"Line with a link http://example.com/path?q=1&r=2 and mail ada@example.org. " *
            200)
    html = "<p>" + ("Some <b>bold</b> text &amp; an entity &#x263A; <br>" * 400) + "</p>"
    start = 1773133200 + EPOCH_DELTA
    items = [(start + n * 3600, 1800, 1 + n % 3, 0, 0, n, 0, 0, 0, 0, "", 77, 0, 0, "e%d" % n,
              1, n + 1, 1, 0, 0, 0) for n in range(60)]
    params = (start, start + 31 * 86400, 40, 77, 21, 0x7F, -1)
    packet = bytes(bytearray(range(256))) * 256
    return [
        ("CreateScaledImage", clib.CreateScaledImage, (big_bmp, 160, 120, 0), True),
        ("CreateCroppedImage", clib.CreateCroppedImage, (big_bmp, 10, 10, 300, 200, 0), True),
        ("MakeThumbnailResFork", clib.MakeThumbnailResFork, (big_bmp, 64, 64, 0), True),
        ("ToHTML", clib.ToHTML, (body, 65001, b"", None, "b1"), True),
        ("HTMLToPlainDocEdit", clib.HTMLToPlainDocEdit, (html, len(html)), True),
        ("CalcMeetings", clib.CalcMeetings, (items, params), True),
        ("Decrypt (control)", clib.Decrypt, (packet, 7), False),
    ]


def rate(function, args, threads, seconds):
    """Calls per second of `threads` threads calling function(*args), and the
    process's CPU seconds per second meanwhile (above 1 only when calls ran
    on more than one core at once)."""
    counts = [0] * threads
    go = threading.Event()
    stop = [False]

    def loop(i):
        go.wait()
        n = 0
        while not stop[0]:
            function(*args)
            n += 1
        counts[i] = n

    pool = [threading.Thread(target=loop, args=(i,)) for i in range(threads)]
    for t in pool:
        t.start()
    cpu = os.times()
    begin = time.time()
    go.set()
    time.sleep(seconds)
    stop[0] = True
    for t in pool:
        t.join()
    wall = time.time() - begin
    used = os.times()
    return sum(counts) / wall, (used[0] + used[1] - cpu[0] - cpu[1]) / wall


def run_bench(env, seconds=3.0, counts=(1, 2, 8), report=print):
    rows = []
    for name, function, args, released in bench_cases(env):
        function(*args)  # warm up
        measured = [rate(function, args, n, seconds) for n in counts]
        rates = [r for r, _ in measured]
        rows.append((name, released, measured))
        if report is not None:
            report("  %-22s %-5s %9.1f/s  " % (name, "yes" if released else "no", rates[0]) +
                   "  ".join("x%.2f" % (r / rates[0]) for r in rates[1:]) + "   cpu " +
                   " ".join("%.2f" % c for _, c in measured))
    return rows


# ---- main ------------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--max-growth-mb", type=float, default=8.0,
                        help="allowed RSS growth from the first minute (or fifth) to the end")
    parser.add_argument("--bench-seconds", type=float, default=3.0,
                        help="seconds per throughput measurement; 0 skips them")
    parser.add_argument("--build", help="the build folder (default: the module's)")
    parser.add_argument("--with-initialize", action="store_true",
                        help="call Initialize with good arguments in the mix too (see above)")
    opts = parser.parse_args(argv)

    env = Env(opts.build, opts.with_initialize)
    print("clib %s under Python %s" % (clib.__file__, sys.version.split()[0]))
    print("load: %d threads for %.0f s" % (opts.threads, opts.seconds))
    try:
        r = run_load(env, opts.threads, opts.seconds)
        growth = (r["rss_end"] - r["rss_mark"]) / 1048576.0
        print("calls %d (%d a second) over a mix of %d calls and 5 stateful steps" % (
            r["calls"], r["calls"] / r["seconds"], r["mix"]))
        print("mismatches %d  lost %d  errors %d" % (r["mismatches"], r["lost"], r["errors"]))
        print("clients registered %d (%d still registered at the end, all checked); "
              "UpdateMetrics %d, all counted" % (r["clients"], r["clients_kept"], r["updates"])
              if r["lost"] == 0 else "clients registered %d" % r["clients"])
        for line in r["examples"]:
            print("  " + line)
        print("rss at %.0f s %.1f MB, at the end %.1f MB (growth %+.2f MB, max %.1f MB; "
              "bound %.1f MB)" % (r["mark"], r["rss_mark"] / 1048576.0, r["rss_end"] / 1048576.0,
                                  growth, r["rss_max"] / 1048576.0, opts.max_growth_mb))
        failed = r["mismatches"] or r["lost"] or r["errors"] or growth > opts.max_growth_mb
        if opts.bench_seconds > 0:
            print("throughput, %.0f s a measurement (1 thread, then the gain of 2 and 8):" %
                  opts.bench_seconds)
            print("  %-22s %-5s %11s  %5s  %5s   %s" % ("method", "free", "1 thread", "2", "8",
                                                    "cpu/wall at 1, 2, 8"))
            print("  (free: runs without the interpreter's lock; %d cores, load average %s)" % (
                os.sysconf("SC_NPROCESSORS_ONLN"), open("/proc/loadavg").read().split()[0]))
            run_bench(env, opts.bench_seconds)
    finally:
        env.close()
    print("FAIL" if failed else "ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
