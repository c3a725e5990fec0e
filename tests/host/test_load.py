"""The load harness (tools/load.py) for a short time, and the lock release.

Eight threads call the whole mix for CLIB_LOAD_SECONDS (default 20): every
answer must be the single-threaded one, and no registered client or counted
request may be lost. (Memory growth and speed are the harness's own
business: a run this short says nothing about either.)

The methods whose cores run without the interpreter's lock must let another
Python thread run for the length of the call, and a binary argument that
another thread resizes meanwhile must be read as it was when the call began.
"""
from __future__ import division, print_function

import array
import os
import struct
import subprocess
import sys
import threading
import time
import unittest

from clibhost import clib, child_env, EPOCH_DELTA

sys.path.insert(0, os.path.join(os.environ["CLIB_SOURCE_DIR"], "tools"))
import load  # noqa: E402 (tools/load.py, found through the path above)

SECONDS = float(os.environ.get("CLIB_LOAD_SECONDS", "20"))


def big_bmp(width, height):
    """A 24-bit BMP whose rows are all one ramp (cheap to make at any size)."""
    row = bytes(bytearray((x * 7) % 256 for x in range(width * 3)))
    row += b"\0" * ((width * 3 + 3) // 4 * 4 - width * 3)
    rows = row * height
    return (struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0) +
            rows)


class LoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = load.Env(os.environ["CLIB_BUILD_DIR"])

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def test_threads_get_the_single_threaded_answers(self):
        r = load.run_load(self.env, 8, SECONDS, report=None)
        self.assertEqual((r["mismatches"], r["lost"], r["errors"]), (0, 0, 0),
                         "\n".join(r["examples"]))
        # The threads went round the whole mix (a round registers two clients
        # a thread), however slow the build.
        self.assertGreater(r["calls"], 8 * r["mix"])
        self.assertGreaterEqual(r["clients"], 8 * 2)

    def calls_of_about(self, make, seconds=0.15, limit=256):
        """make(k): (function, args) for size k; the first that takes
        `seconds` or more (or the largest allowed), with its duration."""
        k = 1
        while True:
            function, args = make(k)
            t0 = time.time()
            function(*args)
            took = time.time() - t0
            if took >= seconds or k >= limit:
                return function, args, took
            k *= 2

    def test_released_methods_let_other_threads_run(self):
        # A second thread stamps the clock (every millisecond at most) as
        # fast as it can. While a call keeps the interpreter's lock it cannot:
        # its stamps fall at most a switch interval (5 ms under 3) after the
        # call began or before it returned. While the call lets the lock go,
        # it stamps when the system lets it run: some stamp must fall in the
        # middle half of a call of 0.15 s or more.
        start = 1773133200 + EPOCH_DELTA
        image = big_bmp(400, 300)
        cases = [
            ("CreateScaledImage", lambda k: (clib.CreateScaledImage,
                                             (big_bmp(200 * k, 150 * k), 100 * k, 75 * k, 0))),
            ("CreateCroppedImage", lambda k: (clib.CreateCroppedImage,
                                              (big_bmp(200 * k, 150 * k), 1, 1, 150 * k, 100 * k,
                                               0))),
            ("MakeThumbnailResFork", lambda k: (clib.MakeThumbnailResFork,
                                                (big_bmp(200 * k, 150 * k), 64 * k, 48 * k, 0))),
            ("ToHTML", lambda k: (clib.ToHTML, (b"see http://example.com/?a=1 or a@b.example. " *
                                                (2000 * k), 65001, b"", None, "1"))),
            ("HTMLToPlainDocEdit", lambda k: (clib.HTMLToPlainDocEdit, (
                "<p>A &amp; <b>b</b> &#x263A;<br>" * (20000 * k), 1 << 30))),
            ("CalcMeetings", lambda k: (clib.CalcMeetings, (
                [(start + n * 600, 1800, 1, 0, 0, 7, 0, 0, 0, 0, "", 77, 0, 0, "e%d" % n, 1, n,
                  1, 0, 0, 0) for n in range(10 * k)],
                (start, start + 31 * 86400, 40, 77, 21, 0x7F, -1)))),
        ]
        self.assertIsNotNone(clib.CreateScaledImage(image, 200, 150, 0))
        stamps = [0.0]
        stop = []

        def stamp():
            while not stop:
                now = time.time()
                if now - stamps[-1] >= 0.001:
                    stamps.append(now)

        stamper = threading.Thread(target=stamp)
        stamper.start()
        try:
            for name, make in cases:
                function, args, took = self.calls_of_about(make)
                middle = []
                for _ in range(8):
                    del stamps[1:]
                    t0 = time.time()
                    result = function(*args)
                    t1 = time.time()
                    self.assertIsNotNone(result, name)
                    quarter = (t1 - t0) / 4
                    middle.append(len([t for t in stamps[1:]
                                       if t0 + quarter < t < t1 - quarter]))
                    if middle[-1] > 0:
                        break
                self.assertGreater(max(middle), 0, "%s (%.3f s a call): no stamp in the "
                                   "middle of the call in %d calls" % (name, took, len(middle)))
        finally:
            stop.append(True)
            stamper.join()

    def test_binary_argument_resized_meanwhile(self):
        # Another thread replaces the contents of the arrays while the calls
        # read them: each answer is that of one of the two contents, never of
        # a mixture or of freed memory. (Under 2.7 "s#" takes an array without
        # holding it; under 3 the call holds its buffer, so it cannot be
        # resized, but it can be written. The module copies either before it
        # lets the lock go.)
        images = [load.bmp(64, 48), load.bmp(80, 20, 9)]
        # The two bodies have one length: under 3 the array may not be resized
        # while a call holds it, but it may be written in place.
        bodies = [b"first http://a.example/ " * 2000, b"other text, no links... " * 2000]
        arrays = [array.array("B", bytearray(images[0])), array.array("B", bytearray(bodies[0]))]
        want = [set([clib.CreateScaledImage(i, 32, 24, 0) for i in images]),
                set([clib.ToHTML(b, 65001, b"", None, "1") for b in bodies])]
        self.assertEqual([len(w) for w in want], [2, 2])
        stop = []
        refused = [0]

        def mutate():
            n = 0
            while not stop:
                n += 1
                for a, contents in zip(arrays, (images, bodies)):
                    try:
                        a[:] = array.array("B", bytearray(contents[n % 2]))
                    except BufferError:  # Python 3: exported to a running call
                        refused[0] += 1

        mutator = threading.Thread(target=mutate)
        mutator.start()
        try:
            deadline = time.time() + min(SECONDS / 4, 5)
            calls = 0
            while time.time() < deadline:
                self.assertIn(clib.CreateScaledImage(arrays[0], 32, 24, 0), want[0])
                self.assertIn(clib.ToHTML(arrays[1], 65001, b"", None, "1"), want[1])
                calls += 1
        finally:
            stop.append(True)
            mutator.join()
        self.assertGreater(calls, 0)

    def test_exit_while_daemon_threads_run_cores(self):
        # The interpreter exits while daemon threads are inside released
        # calls. Python 3 ends such a thread when it takes the lock back
        # (its unwinding through the method's frames used to abort the
        # process: "terminate called without an active exception").
        script = (
            "import sys, struct, threading, time\n"
            "sys.path.insert(0, %r)\n"
            "import clib, load\n"
            "image = load.png(600, 400)\n"
            "def loop():\n"
            "    while True:\n"
            "        clib.CreateScaledImage(image, 300, 200, 0)\n"
            "for _ in range(4):\n"
            "    t = threading.Thread(target=loop)\n"
            "    t.daemon = True\n"
            "    t.start()\n"
            "time.sleep(0.3)\n" % os.path.dirname(load.__file__))
        for _ in range(3):
            wait_until_single_threaded()
            child = subprocess.Popen([sys.executable, "-c", script], env=child_env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = child.communicate()
            self.assertEqual(child.returncode, 0, err)


def wait_until_single_threaded(limit=30.0):
    # Python 2.7's subprocess runs Python code between fork and exec. A
    # thread that join() has let go may still be leaving, and under
    # AddressSanitizer it hands its allocator cache back under a lock; a fork
    # at that moment leaves the child waiting on that lock for good. Fork
    # only once every other thread of this process is gone.
    deadline = time.time() + limit
    while len(os.listdir("/proc/self/task")) > 1 and time.time() < deadline:
        time.sleep(0.01)


if __name__ == "__main__":
    unittest.main()
