# SecondsToDate, DateToSeconds and GetDateTime as the front-end calls them,
# checked against Python 3's datetime and against the host's own clock.
import calendar
import os
import random
import time
import unittest

from clibhost import clib, oracle, assert_no_pending_error, as_long, EPOCH_DELTA

ZERO = (0, 0, 0, 0, 0, 0, 0)


class SecondsToDateTest(unittest.TestCase):
    def test_boundaries(self):
        cases = [
            (0, ZERO),
            (2082844799, ZERO),
            (2082844800, (1970, 1, 1, 0, 0, 0, 5)),
            (4294967295, (2040, 2, 6, 6, 28, 15, 2)),
            (2082844800 + 2147483648, (2038, 1, 19, 3, 14, 8, 3)),
        ]
        for secs, want in cases:
            self.assertEqual(clib.SecondsToDate(secs), want, secs)

    def test_agrees_with_datetime(self):
        rng = random.Random(1904)
        counts = [rng.randint(0, 2**32 - 1) for _ in range(20000)]
        counts += [EPOCH_DELTA + rng.randint(0, 2**32 - 1 - EPOCH_DELTA) for _ in range(20000)]
        want = oracle("oracle_datetime.py", {"counts": counts})["dates"]
        for secs, expected in zip(counts, want):
            self.assertEqual(clib.SecondsToDate(secs), tuple(expected), secs)

    def test_wrong_arguments_give_seven_zeros(self):
        for args in [(), ("x",), (1.5,), (None,), (1, 2)]:
            self.assertEqual(clib.SecondsToDate(*args), ZERO, args)
            assert_no_pending_error(self)

    def test_unsigned_argument_without_overflow_check(self):
        # "I" takes the low 32 bits of any integer.
        self.assertEqual(clib.SecondsToDate(2**32 + 2082844800), clib.SecondsToDate(2082844800))
        self.assertEqual(clib.SecondsToDate(-1), clib.SecondsToDate(4294967295))


class DateToSecondsTest(unittest.TestCase):
    def test_fixed_cases(self):
        cases = [
            ((1970, 1, 1, 0, 0, 0), 0),
            ((1970, 1, 1, 0, 0, 1), 2082844801),
            ((1969, 12, 31, 23, 59, 58), 2082844798),
            ((1969, 12, 31, 23, 59, 59), 2082844799),
            ((1904, 1, 1, 0, 0, 0), 0),
            ((2005, 1, 32, 0, 0, 0), clib.DateToSeconds((2005, 2, 1, 0, 0, 0))),
            ((2039, 12, 31, 23, 59, 59), 4291833599),
            ((2040, 1, 1, 0, 0, 0), 0),   # refused: the fallback
            ((2040, 2, 6, 6, 28, 15), 0),
        ]
        for date, want in cases:
            self.assertEqual(clib.DateToSeconds(date), want, date)

    def test_agrees_with_datetime(self):
        rng = random.Random(2039)
        records = []
        for _ in range(20000):
            records.append([rng.randint(1800, 2045), rng.randint(-30, 40), rng.randint(-40, 70),
                            rng.randint(-30, 50), rng.randint(-100, 200), rng.randint(-5000, 5000)])
        records += [[1904, rng.randint(1, 12), rng.randint(1, 28), 0, 0, 0] for _ in range(100)]
        want = oracle("oracle_datetime.py", {"records": records})["counts"]
        for rec, expected in zip(records, want):
            self.assertEqual(clib.DateToSeconds(tuple(rec)), expected if expected is not None else 0,
                             rec)

    def test_round_trip(self):
        rng = random.Random(7)
        for _ in range(20000):
            secs = rng.randint(EPOCH_DELTA + 1, 4291833599)
            self.assertEqual(clib.DateToSeconds(clib.SecondsToDate(secs)[:6]), secs)

    def test_items(self):
        base = clib.DateToSeconds((2005, 6, 12, 15, 30, 20))
        # Sequences of every kind the front-end may hold a date in.
        self.assertEqual(clib.DateToSeconds([2005, 6, 12, 15, 30, 20]), base)
        self.assertEqual(clib.DateToSeconds((as_long(2005), as_long(6), 12, 15, 30, 20)), base)
        self.assertEqual(clib.DateToSeconds(time.strptime("2005-06-12 15:30:20", "%Y-%m-%d %H:%M:%S")),
                         base)
        # Extra items are ignored; a short tuple leaves the missing fields 0.
        self.assertEqual(clib.DateToSeconds((2005, 6, 12, 15, 30, 20, 99, 1)), base)
        self.assertEqual(clib.DateToSeconds((2005, 6, 12)), clib.DateToSeconds((2005, 6, 12, 0, 0, 0)))
        self.assertEqual(clib.DateToSeconds((2005, 7, 0)), clib.DateToSeconds((2005, 6, 30)))
        # Each value lands in a 16-bit field: taken modulo 2^16.
        self.assertEqual(clib.DateToSeconds((2005 + 65536, 6, 12, 15, 30, 20)), base)
        self.assertEqual(clib.DateToSeconds((2005 - 2**32, 6, 12, 15, 30, 20)), base)
        # An item that is not an integer counts as 0.
        self.assertEqual(clib.DateToSeconds((2005, 6.5, 12, 0, 0, 0)),
                         clib.DateToSeconds((2005, 0, 12, 0, 0, 0)))
        self.assertEqual(clib.DateToSeconds((2005, 6, 12, "15", None, 20)),
                         clib.DateToSeconds((2005, 6, 12, 0, 0, 20)))

    def test_wrong_arguments_give_zero(self):
        for args in [(), (5,), ("2005-06-12",), (None,), ((2005, 6, 12), 1)]:
            self.assertEqual(clib.DateToSeconds(*args), 0, args)
            assert_no_pending_error(self)


class GetDateTimeTest(unittest.TestCase):
    # The tests set TZ; the host's own is put back after each.
    def setUp(self):
        self.saved_tz = os.environ.get("TZ")

    def tearDown(self):
        if self.saved_tz is None:
            os.environ.pop("TZ", None)
        else:
            os.environ["TZ"] = self.saved_tz
        time.tzset()

    def set_tz(self, tz):
        os.environ["TZ"] = tz
        time.tzset()

    def expected_now(self):
        now = int(time.time())
        offset = calendar.timegm(time.localtime(now)) - now
        return (now + offset + EPOCH_DELTA) % 2**32

    def test_not_behind_the_interpreter_clock_as_a_second_begins(self):
        # Asked just after time.time() has turned to a new second: a clock
        # read from the kernel's coarse time would still show the last one.
        self.set_tz("UTC")
        for _ in range(2):
            start = int(time.time())
            while int(time.time()) == start:
                pass
            before = self.expected_now()
            self.assertGreaterEqual(clib.GetDateTime(), before)

    def test_local_wall_clock_follows_tz(self):
        for tz in ["UTC", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"]:
            self.set_tz(tz)
            before = self.expected_now()
            got = clib.GetDateTime()
            after = self.expected_now()
            self.assertTrue(before <= got <= after, (tz, before, got, after))

    def test_arguments_are_ignored(self):
        self.assertTrue(abs(clib.GetDateTime("x", 1) - clib.GetDateTime()) <= 1)


if __name__ == "__main__":
    unittest.main()
