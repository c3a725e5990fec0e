"""The time-zone resources that tools/gen_tzdata.py puts into the sample
localize.rez: read back with the independent fork reader, the version header
is sound, every zone of the system's tz database has a stable code and a
name, and the rule text, read with the zone-data grammar's restrictions,
gives the same zones, rule sets and links as tzdata.zi and the same UTC
offsets as zoneinfo from 1995 to 2037."""
import bisect
import datetime
import os
import re
import struct
import sys
import unittest
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rezfork import read_fork  # noqa: E402

BUILD = os.environ["CLIB_BUILD_DIR"]
FORK = os.path.join(BUILD, "localize.rez")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CODES = os.path.join(SOURCE, "data", "tz", "zone_codes.txt")
TZDATA = os.environ.get("CLIB_TZDATA", "/usr/share/zoneinfo/tzdata.zi")

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
DAYS = "Mon Tue Wed Thu Fri Sat Sun".split()
UTC = datetime.timezone.utc


def zi_names():
    zones, links, rules = set(), {}, set()
    with open(TZDATA) as f:
        for line in f:
            f_ = line.split()
            if f_ and f_[0] == "Z":
                zones.add(f_[1])
            elif f_ and f_[0] == "L":
                links[f_[2]] = f_[1]
            elif f_ and f_[0] == "R":
                rules.add(f_[1])
    return zones, links, rules


def enum_items(text):
    out = []
    for item in text.split(";"):
        name, _, value = item.partition("=")
        out.append((name, int(value) if value else None))
    return out


def hms(text):
    m = re.fullmatch(r"(-?)(\d+)(?::(\d\d)(?::(\d\d))?)?", text)
    assert m, text
    s = int(m.group(2)) * 3600 + int(m.group(3) or 0) * 60 + int(m.group(4) or 0)
    return -s if m.group(1) else s


def parse_rules(text):
    """The rule text, held to what the zone-data parser reads exactly."""
    rules, zones, links, zone = {}, {}, {}, None
    for line in text.split("\n"):
        f = line.split("#")[0].split()
        if not f:
            continue
        if f[0] == "Rule":
            name, frm, to, typ, mon, on, at, save, _ = f[1:]
            assert typ == "-", line
            frm = int(frm)
            to = frm if to == "only" else 9999 if to == "max" else int(to)
            m = re.fullmatch(r"(\d+):(\d\d)([wsu]?)", at)
            assert m and int(m.group(1)) < 24, line
            if re.fullmatch(r"\d+", on):
                day = ("num", int(on))
            elif on.startswith("last"):
                day = ("last", DAYS.index(on[4:]))
            else:
                wd, n = on.split(">=")
                assert int(n) in (1, 8, 15, 22), line  # read as week n / 7 + 1
                day = ("ge", DAYS.index(wd), int(n))
            assert hms(save) >= 0, line
            rules.setdefault(name, []).append((frm, to, MONTHS.index(mon) + 1, day,
                                               hms(at[:-1] if m.group(3) else at),
                                               m.group(3) or "w", hms(save)))
            zone = None
        elif f[0] == "Link":
            links[f[2]] = f[1]
            zone = None
        else:
            if f[0] == "Zone":
                assert f[1] not in zones, line
                zone = zones[f[1]] = []
                f = f[2:]
            assert zone is not None and (not zone or zone[-1][3]), line
            until = None
            if len(f) > 3:
                u = f[3:] + ["Jan", "1", "0:00"][len(f) - 4:]
                assert re.fullmatch(r"\d+(:\d\d){1,2}", u[3]), line  # wall clock, no letter
                until = datetime.datetime(int(u[0]), MONTHS.index(u[1]) + 1, int(u[2])) + \
                    datetime.timedelta(seconds=hms(u[3]))
            zone.append((hms(f[0]), f[1], f[2], until))
    return rules, zones, links


def day_of(year, month, day):
    if day[0] == "num":
        return datetime.date(year, month, day[1])
    if day[0] == "last":
        d = datetime.date(year + month // 12, month % 12 + 1, 1) - datetime.timedelta(days=1)
        return d - datetime.timedelta(days=(d.weekday() - day[1]) % 7)
    d = datetime.date(year, month, day[2])
    return d + datetime.timedelta(days=(day[1] - d.weekday()) % 7)


def offset_table(lines, rules):
    """[(UTC start, total offset)] of a zone from 1995 on, zic's way."""
    table, start, prev = [], None, 0
    for stdoff, rname, _, until in lines:
        events = []
        if not re.fullmatch(r"-|-?\d.*", rname):
            for frm, to, mon, day, at, ref, save in rules[rname]:
                for y in range(max(frm, 1900), min(to, 2039) + 1):
                    t = datetime.datetime.combine(day_of(y, mon, day), datetime.time()) + \
                        datetime.timedelta(seconds=at)
                    events.append((t, ref, save))
            events.sort(key=lambda e: e[0])
            save = 0
        else:
            save = 0 if rname == "-" else hms(rname)
        seq = []
        for t, ref, s in events:
            shift = 0 if ref == "u" else stdoff if ref == "s" else stdoff + save
            seq.append((t - datetime.timedelta(seconds=shift), s))
            save = s
        save = 0 if events else save
        k, run = 0, save
        while k < len(seq) and start is not None:
            # a change at the line's start, both read on the wall clock, applies at once
            if seq[k][0] + datetime.timedelta(seconds=stdoff + run) > start + datetime.timedelta(seconds=prev):
                break
            save = run = seq[k][1]
            k += 1
        table.append((start, stdoff + save))
        for utc, s in seq[k:]:
            if until is not None and utc >= until - datetime.timedelta(seconds=stdoff + save):
                break
            save = s
            table.append((utc, stdoff + save))
        if until is None:
            break
        start = until - datetime.timedelta(seconds=stdoff + save)
        prev = stdoff + save
    return table


class TzDataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FORK, "rb") as f:
            cls.res, _ = read_fork(f.read())
        cls.zones, cls.links, cls.rule_names = zi_names()

    def test_version_header(self):
        sig, fmt, rev = struct.unpack(">III", self.res[("ZQtz", 98)][1])
        self.assertEqual((sig, fmt), (0xBAADF00D, 1))
        with open(TZDATA) as f:
            version = f.readline().split()[2]
        self.assertEqual(rev, int(version[:4]) * 100 + (ord(version[4:5] or "`") - 96))

    def test_codes_are_stable_unique_and_cover_every_zone(self):
        codes = {}
        with open(CODES) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    code, name = line.split()
                    self.assertNotIn(int(code), codes.values())
                    self.assertNotIn(name, codes)
                    codes[name] = int(code)
        for code in codes.values():
            self.assertTrue(0 < code < 0x0ACE0000, code)
        self.assertLessEqual(self.zones, set(codes))  # else --append-codes is due
        listed = enum_items(self.res[("ZQtz", 99)][1].decode("ascii"))
        primary = {}
        for name, code in listed:
            primary.setdefault(code, name)
        self.assertEqual({n: c for n, c in listed if n in codes}, codes)
        self.assertEqual(len(listed), len(set(n for n, _ in listed)))
        for link, target in self.links.items():
            self.assertIn((link, codes.get(link, codes[target])), listed)
        names = enum_items(self.res[("STR ", 131)][1][1:].decode("ascii"))
        for name, code in codes.items():  # by item number and by value alike
            self.assertEqual(names[code], (name, code))
            self.assertEqual(primary[code], name)

    def test_rule_text_matches_the_tz_database(self):
        rules, zones, links = parse_rules(self.res[("ZQtz", 100)][1].decode("ascii"))
        self.assertEqual(set(zones) - set(self.links), self.zones)
        self.assertEqual({k: v for k, v in links.items()},
                         {k: v for k, v in self.links.items() if k not in zones})
        renamed = set(n if n in self.rule_names else n[:-1] for n in rules)  # keyword clashes
        self.assertEqual((renamed, len(rules)), (self.rule_names, len(self.rule_names)))
        for lines in zones.values():
            for _, rname, _, _ in lines:
                self.assertTrue(re.fullmatch(r"-|\d.*", rname) or rname in rules, rname)
        # the same offsets as zoneinfo: every day at noon UTC and around every change
        low = datetime.datetime(1995, 1, 2)
        high = datetime.datetime(2037, 12, 31)
        days = [low + datetime.timedelta(days=d, hours=12) for d in range((high - low).days)]
        bad = []
        for name, lines in sorted(zones.items()):
            table = offset_table(lines, rules)
            starts = [low if s is None or s < low else s for s, _ in table]
            zi = zoneinfo.ZoneInfo(name)
            moments = list(days)
            for s in starts[1:]:
                if low < s < high:
                    moments += [s - datetime.timedelta(seconds=1), s]
            for t in moments:
                mine = table[bisect.bisect_right(starts, t) - 1][1]
                theirs = t.replace(tzinfo=UTC).astimezone(zi).utcoffset().total_seconds()
                if mine != theirs:
                    bad.append((name, t.isoformat(), mine, theirs))
                    break
        self.maxDiff = None
        self.assertEqual(bad, [])


if __name__ == "__main__":
    unittest.main()
