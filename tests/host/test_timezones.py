# Time zones from the front-end's side: ConvertTime for every zone of the
# sample localize.rez against Python 3's zoneinfo reading the same system
# tz data, TimeZoneString, ConvertTimeToUTC and the fallbacks.
import os
import random
import unittest

from clibhost import clib, oracle, assert_no_pending_error, EPOCH_DELTA, zone_codes

BUILD = os.environ["CLIB_BUILD_DIR"]
UTC = 0x0ACE0000
START_1995 = 2871763200 + 3 * 86400   # 1995-01-04, past the expansion's first days
END_2037 = 4259059200                 # 2038-01-01


class TimeZoneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert clib.Initialize(os.path.join(BUILD, "clib.so")) in (1, 2)
        cls.codes = zone_codes()

    def test_every_zone_agrees_with_zoneinfo(self):
        # rng.random() draws the same numbers under 2.7 and 3 (randint does
        # not), so both interpreters ask the oracle the same, shared question.
        rng = random.Random(1995)
        second_of_day = lambda: int(rng.random() * 86400)  # [0, 86399]
        samples = []
        for name in sorted(self.codes):
            t = START_1995 + second_of_day()
            while t < END_2037:
                samples.append((name, t))
                t += 9 * 86400 + second_of_day()
        want = oracle("oracle_zoneinfo.py",
                      {"utc": [[n, t - EPOCH_DELTA] for n, t in samples],
                       "local": []}, shared=True)["utc"]
        walls = []
        mismatches = []
        for (name, t), answer in zip(samples, want):
            self.assertIsNotNone(answer, name)
            wall = answer[2]
            got = clib.ConvertTime(t, UTC, self.codes[name])
            if got != wall:
                mismatches.append((name, t, got, wall))
            walls.append((name, wall, t))
        self.assertEqual(mismatches[:10], [])
        # Back from the wall clock: exact wherever zoneinfo reads that wall
        # time back to the same instant (no gap, no overlap).
        back = oracle("oracle_zoneinfo.py", {"local": [[n, w] for n, w, _ in walls]},
                      shared=True)["local"]
        wrong = []
        for (name, wall, t), answer in zip(walls, back):
            if answer[2] + EPOCH_DELTA != t:
                continue  # a wall time that occurs twice or never: pinned below
            got = clib.ConvertTime(wall, self.codes[name], UTC)
            if got != t:
                wrong.append((name, wall, got, t))
        self.assertEqual(wrong[:10], [])
        self.assertGreater(len(samples), 400 * 1000)

    def test_wall_times_around_a_change(self):
        # New York, 2005-04-03: 02:00 to 02:59 never happen; 2005-10-30:
        # 01:00 to 01:59 happen twice. A change applies to wall times from
        # its start less the saving in force before it, so the missing hour
        # already reads as daylight time and the repeated hour reads as
        # standard time (zoneinfo's fold=1 in both cases; zoneinfo's default
        # fold=0 reads them the other way round).
        ny = self.codes["America/New_York"]
        spring_gap = clib.DateToSeconds((2005, 4, 3, 2, 30, 0))
        self.assertEqual(clib.ConvertTime(spring_gap, ny, UTC) - spring_gap, 4 * 3600)
        overlap = clib.DateToSeconds((2005, 10, 30, 1, 30, 0))
        self.assertEqual(clib.ConvertTime(overlap, ny, UTC) - overlap, 5 * 3600)

    def test_coded_zones_and_margins(self):
        t = clib.DateToSeconds((2005, 6, 12, 12, 0, 0))
        self.assertEqual(clib.ConvertTime(t, UTC, 0x0ACE00FC), t - 3600)
        self.assertEqual(clib.ConvertTime(t, 0x0ACE0016, UTC), t - 5 * 3600 - 1800)
        self.assertEqual(clib.ConvertTime(t, 0, self.codes["Asia/Tokyo"]), t)
        self.assertEqual(clib.ConvertTime(t, self.codes["Asia/Tokyo"], 0), t)
        for edge in (100000, 259199, 4294708096, 4294967295):
            self.assertEqual(clib.ConvertTime(edge, UTC, self.codes["Asia/Tokyo"]), edge)
        self.assertEqual(clib.ConvertTime(259200, UTC, 0x0ACE0004), 259200 + 3600)

    def test_names(self):
        self.assertEqual(clib.TimeZoneString(self.codes["Europe/Zurich"]), "Europe/Zurich")
        self.assertEqual(clib.TimeZoneString(0x0ACE00FC), "-0100")
        self.assertEqual(clib.TimeZoneString(0x7FFFFFF0), "UNKNOWN")
        for args in [("x",), (), (1.5,), (1, 2)]:
            self.assertEqual(clib.TimeZoneString(*args), "UNKNOWN")
        assert_no_pending_error(self)

    def test_time_to_utc_from_zone_data(self):
        # 2005 daylight saving in New York: 3 April 02:00 to 30 October 02:00.
        dst = clib.DateToSeconds((2005, 4, 3, 2, 0, 0))
        std = clib.DateToSeconds((2005, 10, 30, 2, 0, 0))
        summer = clib.DateToSeconds((2005, 7, 1, 12, 0, 0))
        winter = clib.DateToSeconds((2005, 12, 1, 12, 0, 0))
        neg = lambda s: s & 0xFFFFFFFF
        self.assertEqual(clib.ConvertTimeToUTC(summer, std, dst, neg(-18000), neg(-14400)),
                         summer + 14400)
        self.assertEqual(clib.ConvertTimeToUTC(winter, std, dst, neg(-18000), neg(-14400)),
                         winter + 18000)
        # Rule dates of a leap year applied to a common year keep their date.
        dst04 = clib.DateToSeconds((2004, 4, 4, 2, 0, 0))
        std04 = clib.DateToSeconds((2004, 10, 31, 2, 0, 0))
        april5 = clib.DateToSeconds((2005, 4, 5, 12, 0, 0))
        self.assertEqual(clib.ConvertTimeToUTC(april5, std04, dst04, neg(-18000), neg(-14400)),
                         april5 + 14400)
        for args in [(), (1, 2, 3, 4), ("a", 1, 2, 3, 4)]:
            self.assertEqual(clib.ConvertTimeToUTC(*args), 0)
        for args in [(), (1, 2), ("a", 1, 2), (1.5, 1, 2)]:
            self.assertEqual(clib.ConvertTime(*args), 0)
        assert_no_pending_error(self)


if __name__ == "__main__":
    unittest.main()
