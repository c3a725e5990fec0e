# CalcMeetings and CalculateTimeBracket from the front-end's side: every
# repeat rule against python-dateutil's rrule over random series and
# windows, occurrences across daylight-saving changes against zoneinfo, the
# worked cases, and bad input.
import calendar
import os
import random
import subprocess
import time
import unittest

from clibhost import clib, oracle, assert_no_pending_error, binary, utf8, EPOCH_DELTA, zone_codes

BUILD = os.environ["CLIB_BUILD_DIR"]
SHOW_ALL = 0x7F
CAL_FOLDER = 21


def T(y, mo, d, h=0, mi=0, s=0):
    return calendar.timegm((y, mo, d, h, mi, s)) + EPOCH_DELTA


def rec(count):
    return list(time.gmtime(count - EPOCH_DELTA)[:6])


def item(start, duration, rtype=0, until=0, c1=0, c2=0, web="w", zone=0, site=1, msg=2,
         obj=3, todo=0, foreign=0, status=0, done=0, exc=0, excl=0, options=""):
    return (start, duration, rtype, 0, until, 7, todo, foreign, status, done, options, zone,
            c1, c2, web, site, msg, obj, exc, excl, 0)


def params(first, last, display=0, source=0, flags=SHOW_ALL, primary=-1, sub=CAL_FOLDER):
    return (first, last, display, source, sub, flags, primary)


def dateutil_python():
    """The Python 3 that can import dateutil: the tests' own, or Debian's
    (tools/setup_test_deps.sh installs python3-dateutil there when needed)."""
    for candidate in [os.environ.get("PYTHON3"), "python3", "/usr/bin/python3"]:
        if not candidate:
            continue
        try:
            if subprocess.call([candidate, "-c", "import dateutil, zoneinfo"],
                               stderr=open(os.devnull, "w")) == 0:
                return candidate
        except OSError:
            pass
    return None


class CalendarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert clib.Initialize(os.path.join(BUILD, "clib.so")) in (1, 2)
        cls.codes = zone_codes()
        python3 = dateutil_python()
        assert python3, "no Python 3 with dateutil: run tools/setup_test_deps.sh"
        os.environ["PYTHON3"] = python3

    def starts(self, items, first, last, **kw):
        width, pieces = clib.CalcMeetings(items, params(first, last, **kw))
        return [p[4] for p in pieces if not p[10]]  # StartOfThisRepeat of first pieces

    def test_every_rule_against_rrule(self):
        rng = random.Random(2005)
        series, got = [], []
        for n in range(340):
            rtype = 1 + n % 16
            start = T(rng.randint(1995, 2030), rng.randint(1, 12), rng.choice([1, 8, 15, 22, 28, 29, 30, 31]),
                      rng.randint(0, 23), rng.choice([0, 15, 30, 59]))
            c1 = rng.choice([0, 1, 2, 3, 5, 13])
            c2 = rng.randint(0, 127) if rtype == 12 else rng.choice([0, 0, 1, 2, 3])
            if rtype in (15, 16):
                c1 = rng.choice([1, 7, 90, 1441])
            years_on = rng.choice([0, 0, 1, 5, 10]) if rtype != 15 else 0
            first = start - start % 86400 + rng.randint(-40, 40 + 365 * years_on) * 86400
            last = first + (42 if rtype != 15 else 3) * 86400
            if last >= T(2039, 12, 1):
                continue
            until = 0
            if n % 3 == 0:
                until = start + rng.randint(0, 400) * 86400 + rng.randint(0, 86399)
            got.append(self.starts([item(start, 1, rtype, until, c1, c2)], first, last))
            series.append({"start": rec(start), "type": rtype, "c1": c1, "c2": c2,
                           "until": self.until_rec(until, start, rtype), "zone": None,
                           "display": None, "window": [first, last]})
        want = oracle("oracle_rrule.py", {"series": series})["starts"]
        wrong = [(s["type"], s["start"], s["c1"], s["c2"], s["until"], g[:3], w[:3])
                 for s, g, w in zip(series, got, want) if g != w]
        self.assertEqual(wrong[:5], [])
        self.assertGreater(sum(len(w) for w in want), 3000)

    @staticmethod
    def until_rec(until, start, rtype):
        if until == 0:
            return None
        if until < start:
            return rec(start)
        if rtype in (15, 16):
            return rec(until)
        return rec(max(until, until - until % 86400 + 86399))

    def test_zones_across_daylight_saving(self):
        rng = random.Random(1995)
        names = ["America/New_York", "Europe/Berlin", "Australia/Sydney", "Asia/Tokyo",
                 "America/Los_Angeles", "Asia/Kolkata", "America/Sao_Paulo"]
        series, got = [], []
        for n in range(120):
            zone, display = rng.choice(names), rng.choice(names)
            # Day rules at day times: hourly steps would reach the wall times
            # that a change skips or repeats, which zoneinfo reads otherwise.
            rtype = rng.choice([1, 2, 3, 5, 6, 10, 11, 12, 14])
            start = T(rng.randint(2000, 2030), rng.randint(1, 12), rng.randint(1, 28),
                      rng.randint(6, 20), rng.choice([0, 30]))
            first = start - start % 86400 + rng.randint(0, 3 * 365) * 86400
            last = first + 42 * 86400
            c1, c2 = (1, rng.randint(1, 127)) if rtype == 12 else (rng.choice([3, 5]), 0)
            got.append(self.starts([item(start, 1, rtype, 0, c1, c2)], first, last,
                                   display=self.codes[display], source=self.codes[zone]))
            series.append({"start": rec(start), "type": rtype, "c1": c1, "c2": c2, "until": None,
                           "zone": zone, "display": display, "window": [first, last]})
        want = oracle("oracle_rrule.py", {"series": series})["starts"]
        wrong = [(s["zone"], s["display"], s["type"], s["start"], g[:3], w[:3])
                 for s, g, w in zip(series, got, want) if g != w]
        self.assertEqual(wrong[:5], [])

    def test_worked_cases(self):
        width, pieces = clib.CalcMeetings([item(T(2005, 3, 1, 9), 3600, 1, web="daily")],
                                          params(T(2005, 3, 7), T(2005, 3, 14)))
        self.assertEqual(width, 1)
        self.assertEqual(pieces, [("daily", T(2005, 3, d, 9), 3600, T(2005, 3, d, 9), T(2005, 3, d, 9),
                                   0, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1) for d in range(7, 14)])
        self.assertEqual(self.starts([item(T(2005, 1, 31, 9), 3600, 3)], T(2005, 1, 1), T(2005, 4, 1)),
                         [T(2005, 1, 31, 9), T(2005, 2, 28, 9), T(2005, 3, 31, 9)])
        _, pieces = clib.CalcMeetings([item(T(2005, 3, 1, 22), 4 * 3600)],
                                      params(T(2005, 3, 1), T(2005, 3, 3)))
        self.assertEqual([(p[1], p[2], p[4], p[5], p[10]) for p in pieces],
                         [(T(2005, 3, 1, 22), 7200, T(2005, 3, 1, 22), 1, 0),
                          (T(2005, 3, 2), 7200, T(2005, 3, 1, 22), 1, 1)])
        # Three meetings: conflicts and columns.
        three = [item(T(2005, 3, 8, 9), 3600, web="a"), item(T(2005, 3, 8, 9, 30), 3600, web="b"),
                 item(T(2005, 3, 8, 11), 3600, web="c")]
        width, pieces = clib.CalcMeetings(three, params(T(2005, 3, 8), T(2005, 3, 9)))
        self.assertEqual(width, 2)
        self.assertEqual([(p[0], p[9], p[17], p[18]) for p in pieces],
                         [("a", 1, 0, 1), ("b", 3, 1, 1), ("c", 0, 0, 2)])
        # Exclusion and exception; PrimaryObjID -1 keeps duplicates; Flags 0.
        series = item(T(2005, 3, 1, 9), 3600, 1, web="s")
        gone = item(T(2005, 3, 8, 9), 3600, web="x", excl=1)
        changed = item(T(2005, 3, 9, 9), 3600, web="e", exc=1)
        _, pieces = clib.CalcMeetings([series, gone, changed], params(T(2005, 3, 8), T(2005, 3, 10)))
        self.assertEqual([p[0] for p in pieces], ["e"])
        copy = item(T(2005, 3, 8, 9), 3600, obj=4, web="copy")
        self.assertEqual(len(clib.CalcMeetings([series, copy], params(T(2005, 3, 8), T(2005, 3, 9)))[1]), 2)
        self.assertEqual([p[0] for p in clib.CalcMeetings(
            [series, copy], params(T(2005, 3, 8), T(2005, 3, 9), primary=4))[1]], ["copy"])
        self.assertEqual(clib.CalcMeetings([series], params(T(2005, 3, 8), T(2005, 3, 9), flags=0)),
                         (1, []))

    def test_time_brackets(self):
        cases = [((T(2005, 3, 15, 10), 158, 1), (T(2005, 2, 27), T(2005, 4, 10))),
                 ((T(2005, 3, 13, 10), 159, 2), (T(2005, 3, 7), T(2005, 3, 14))),
                 ((T(2005, 3, 14, 10), 159, 2), (T(2005, 3, 14), T(2005, 3, 21))),
                 ((T(2005, 3, 14, 15, 30), 165, 1), (T(2005, 3, 14, 15, 30), T(2005, 3, 15))),
                 ((T(2005, 3, 14, 15, 30), 161, 1), (0, 0)),
                 ((T(2005, 3, 14), "158", 1), (0, 0)),
                 ((T(2005, 3, 14),), (0, 0))]
        for args, want in cases:
            self.assertEqual(clib.CalculateTimeBracket(*args), want, args)
        assert_no_pending_error(self)

    def test_bad_input(self):
        window = params(T(2005, 3, 1), T(2005, 4, 1))
        self.assertIsNone(clib.CalcMeetings())
        self.assertIsNone(clib.CalcMeetings("items", window))
        self.assertIsNone(clib.CalcMeetings([], "params"))
        self.assertIsNone(clib.CalcMeetings(None, window))
        assert_no_pending_error(self)
        self.assertEqual(clib.CalcMeetings([], ()), (1, []))
        good = item(T(2005, 3, 8, 9), 3600)
        strange = [5, "text", None, (), (T(2005, 3, 8, 9),), [T(2005, 3, 9, 9), 600],
                   (T(2005, 3, 10, 9), 3600.5, "2", 1.0), tuple([10 ** 30] * 21),
                   item(T(2005, 3, 11, 9), 3600, web=12345), item(T(2005, 3, 12, 9), 3600, web="x" * 100),
                   item(T(2005, 3, 13, 9), 3600, web=u"\u00e9" * 20), item(T(2005, 3, 14, 9), 3600, zone=987654),
                   item(T(2005, 3, 15, 9), 0xFFFFFFFF, 1, c1=-1), item(T(2005, 3, 16, 9), 3600, 15, c1=0x7FFFFFFF),
                   item(T(2005, 3, 17, 9), 3600, 12, c1=0x7FFFFFFF, c2=0x7F), item(T(2005, 3, 18, 9), 3600, 200),
                   item(0xFFFFFFFF, 0xFFFFFFFF, 16), item(0, 0, 14, c2=1)]
        width, pieces = clib.CalcMeetings([good] + strange, window)
        ids = [p[0] for p in pieces]
        self.assertIn("w", ids)
        self.assertIn("x" * 28, ids)
        self.assertIn(utf8(u"\u00e9" * 14), ids)
        self.assertTrue(all(len(binary(i)) <= 28 for i in ids))
        self.assertIn("", ids)  # the non-string webID
        # [start, 600] as a list reads like a tuple; 3600.5 reads as 0.
        starts = [p[1] for p in pieces]
        self.assertIn(T(2005, 3, 9, 9), starts)
        assert_no_pending_error(self)

    def test_cap_logs_once(self):
        lines = []
        self.assertEqual(clib.SetDebugLog(lines.append), "done")
        os.environ["CalendarMaxPieces"] = "1000"
        try:
            minutes = item(T(2000, 1, 1), 30, 15, c1=1)
            width, pieces = clib.CalcMeetings([minutes, minutes], params(T(2001, 1, 1), T(2011, 1, 1)))
            self.assertEqual(len(pieces), 1000)  # of over ten million
            self.assertEqual(len([l for l in lines if "CalendarMaxPieces" in l]), 1)
        finally:
            del os.environ["CalendarMaxPieces"]
            clib.SetDebugLog(lambda line: None)
        # The default holds a month grid of 10,000 items that repeat daily.
        many = [item(T(2004, 1, 1, 8 + n % 10), 1800, 1, web="d%d" % n, msg=n) for n in range(10000)]
        width, pieces = clib.CalcMeetings(many, params(T(2005, 2, 27), T(2005, 4, 10)))
        self.assertEqual(len(pieces), 420000)
        self.assertEqual(width % 1000, 0)  # 1000 of them at each hour of a day


if __name__ == "__main__":
    unittest.main()
