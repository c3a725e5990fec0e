# CalcMeetings from Python 2.7 against python-dateutil's rrule between() in
# Python 3 expanding the same repeating series over the same month grid.
# The folder: 10,000 items, about 70 % single meetings, 25 % repeating
# (daily, weekly, monthly, weekdays, every other week on two days) and 5 %
# to-dos. clib does the whole calculation (pieces per day, order,
# conflicts, columns, Python result); the peer only lists the occurrences
# of the repeating quarter. Then clib's cost against the folder's size and
# against the age of its series.
import calendar
import json
import os
import random
import subprocess
import time

import clib

E = 2082844800
WINDOW = (calendar.timegm((2010, 2, 28, 0, 0, 0)) + E, calendar.timegm((2010, 4, 11, 0, 0, 0)) + E)
RULES = [(1, 0, 0), (2, 0, 0), (3, 0, 0), (5, 0, 0), (12, 2, 0x12)]  # type, custom1, custom2

PEER = r"""
import datetime, json, sys, time
from dateutil import rrule
req = json.load(sys.stdin)
E = datetime.datetime(1904, 1, 1)
lo = E + datetime.timedelta(seconds=req["window"][0])
hi = E + datetime.timedelta(seconds=req["window"][1])
def rule(t, c1, c2, start):
    if t == 1: return rrule.rrule(rrule.DAILY, dtstart=start)
    if t == 2: return rrule.rrule(rrule.WEEKLY, dtstart=start)
    if t == 3: return rrule.rrule(rrule.MONTHLY, dtstart=start)
    if t == 5: return rrule.rrule(rrule.DAILY, byweekday=(rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR), dtstart=start)
    days = [d for i, d in enumerate((rrule.SU, rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA)) if c2 & (1 << i)]
    return rrule.rrule(rrule.WEEKLY, interval=c1, byweekday=days, wkst=rrule.SU, dtstart=start)
best = None
for _ in range(3):
    t0 = time.perf_counter()
    n = 0
    for s, t, c1, c2 in req["series"]:
        n += len(rule(t, c1, c2, E + datetime.timedelta(seconds=s)).between(lo, hi, inc=True))
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
print(json.dumps({"seconds": best, "occurrences": n}))
"""


def dateutil_python():
    for py in [os.environ.get("PYTHON3"), "python3", "/usr/bin/python3"]:
        if py and subprocess.call([py, "-c", "import dateutil"], stderr=open(os.devnull, "w")) == 0:
            return py
    return None


def folder(n, years_before, seed=1):
    rng = random.Random(seed)
    items, series = [], []
    for i in range(n):
        r = rng.random()
        day = WINDOW[0] + rng.randint(0, 41) * 86400
        hour = rng.randint(8, 17) * 3600
        if r < 0.70:
            items.append((day + hour, 1800 * rng.randint(1, 4), 0, 0, 0, 7, 0, 0, 0, 0, "", 0, 0, 0,
                          "m%d" % i, 1, i, 3, 0, 0, 0))
        elif r < 0.95:
            t, c1, c2 = rng.choice(RULES)
            start = day - int(years_before * 365.25) * 86400 + hour
            start -= (start - WINDOW[0]) % 86400 - hour  # keep the time of day
            items.append((start, 3600, t, 0, 0, 7, 0, 0, 0, 0, "", 0, c1, c2, "r%d" % i, 1, i, 3, 0, 0, 0))
            series.append((start, t, c1, c2))
        else:
            items.append((day + hour, 0, 0, 0, 0, 7, 1, 0, 0, 0, "", 0, 0, 0, "t%d" % i, 1, i, 3, 0, 0, 0))
    return items, series


def time_clib(items, rounds=5):
    params = (WINDOW[0], WINDOW[1], 0, 0, 21, 0x7F, -1)
    best = None
    for _ in range(rounds):
        t0 = time.time()
        width, pieces = clib.CalcMeetings(items, params)
        dt = time.time() - t0
        best = dt if best is None else min(best, dt)
    return best, len(pieces)


def main():
    items, series = folder(10000, 5)
    ours, pieces = time_clib(items)
    py3 = dateutil_python()
    if py3 is None:
        print "CalcMeetings: no Python 3 with dateutil for the peer"
        return
    proc = subprocess.Popen([py3, "-c", PEER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out, _ = proc.communicate(json.dumps({"window": WINDOW, "series": series}))
    peer = json.loads(out)
    print "%-52s clib %8.1f ms  peer %8.1f ms  speed-up %.0fx  (target >= 100x: %s)" % (
        "CalcMeetings 10,000 items vs rrule.between()", ours * 1e3, peer["seconds"] * 1e3,
        peer["seconds"] / ours, "met" if peer["seconds"] / ours >= 100 else "MISSED")
    print "    %d pieces from clib; %d occurrences of %d series from rrule" % (
        pieces, peer["occurrences"], len(series))
    for n in (2500, 5000, 10000, 20000):
        t, p = time_clib(folder(n, 5)[0], rounds=3)
        print "    size %6d items: %7.1f ms  (%.2f us per item, %d pieces)" % (n, t * 1e3, t / n * 1e6, p)
    for years in (0.1, 1, 5, 10):
        t, p = time_clib(folder(10000, years)[0], rounds=3)
        print "    series begun %4.1f years before: %7.1f ms  (%d pieces)" % (years, t * 1e3, p)


main()
