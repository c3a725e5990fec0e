# Python 3 oracle for repeating calendar items, computed with
# python-dateutil's rrule (and zoneinfo for zones) only. Reads
#   {"series": [{"start": [y, mo, d, h, mi, s], "type": T, "c1": N, "c2": V,
#                "until": [y, mo, d, h, mi, s] or null,
#                "zone": name or null, "display": name or null,
#                "window": [first, last]}, ...]}
# where the window holds 1904-based counts on the display clock, and
# answers {"starts": [[count, ...] per series]}: the occurrence starts that
# fall in [first, last), on the display clock. The series' rules are those
# of the front-end's calendar: the first occurrence is always the start;
# month rules keep the start's day of month, pinned to shorter months;
# same-weekday rules keep the start's weekday in the start's week of the
# month (the last week when the day lies in the month's last seven days);
# weeks begin on Sunday.
import calendar
import datetime
import json
import sys

from dateutil import rrule
from zoneinfo import ZoneInfo

EPOCH = datetime.datetime(1904, 1, 1)
DAYS = [rrule.SU, rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA]


def pinned(day):
    """bymonthday and bysetpos for 'day `day`, or the month's last day'."""
    if day <= 28:
        return {"bymonthday": day}
    return {"bymonthday": list(range(28, day + 1)), "bysetpos": -1}


def same_weekday(start):
    days = calendar.monthrange(start.year, start.month)[1]
    week = -1 if start.day >= days - 6 else (start.day - 1) // 7 + 1
    weekday = DAYS[(start.weekday() + 1) % 7]
    return weekday(week)


def rule_of(s, start, until):
    t, c1, c2 = s["type"], max(1, s["c1"]), s["c2"]
    common = {"dtstart": start, "until": until, "cache": False}
    monthly = lambda n: rrule.rrule(rrule.MONTHLY, interval=n, **pinned(start.day), **common)
    nth = lambda n: rrule.rrule(rrule.MONTHLY, interval=n, byweekday=same_weekday(start), **common)
    weekdays = lambda: rrule.rrule(rrule.DAILY, byweekday=DAYS[1:6], **common)
    weekends = lambda: rrule.rrule(rrule.DAILY, byweekday=[DAYS[0], DAYS[6]], **common)
    if t == 1: return rrule.rrule(rrule.DAILY, **common)
    if t == 2: return rrule.rrule(rrule.WEEKLY, **common)
    if t == 7: return rrule.rrule(rrule.WEEKLY, interval=2, **common)
    if t in (3, 8, 9): return monthly({3: 1, 8: 2, 9: 3}[t])
    if t == 4:
        return rrule.rrule(rrule.YEARLY, bymonth=start.month, **pinned(start.day), **common)
    if t == 5: return weekdays()
    if t == 6: return weekends()
    if t == 10: return nth(1)
    if t == 11:
        if c2 == 0: return rrule.rrule(rrule.DAILY, interval=c1, **common)
        if c2 == 1: return weekdays()
        if c2 == 2: return weekends()
        return None
    if t == 12:
        mask = [DAYS[i] for i in range(7) if c2 & (1 << i)]
        if not mask:
            return rrule.rrule(rrule.WEEKLY, interval=c1, **common)
        return rrule.rrule(rrule.WEEKLY, interval=c1, byweekday=mask, wkst=rrule.SU, **common)
    if t == 13: return nth(c1) if c2 == 1 else monthly(c1)
    if t == 14:
        if c2 == 1: return nth(12 * c1)
        return rrule.rrule(rrule.YEARLY, interval=c1, bymonth=start.month, **pinned(start.day), **common)
    if t == 15: return rrule.rrule(rrule.MINUTELY, interval=c1, **common)
    if t == 16: return rrule.rrule(rrule.HOURLY, interval=c1, **common)
    return None


def count(dt):
    return int((dt - EPOCH).total_seconds())


def starts(s):
    start = datetime.datetime(*s["start"])
    until = datetime.datetime(*s["until"]) if s["until"] else datetime.datetime(2039, 12, 31)
    first, last = s["window"]
    zone = ZoneInfo(s["zone"]) if s["zone"] else None
    display = ZoneInfo(s["display"]) if s["display"] else None

    def shown(dt):
        if zone and display:
            dt = dt.replace(tzinfo=zone).astimezone(display).replace(tzinfo=None)
        return count(dt)

    # Search a day around the window on the item's clock; filter exactly on
    # the display clock.
    lo = EPOCH + datetime.timedelta(seconds=first) - datetime.timedelta(days=1)
    hi = EPOCH + datetime.timedelta(seconds=last) + datetime.timedelta(days=1)
    occurrences = {start}
    rule = rule_of(s, start, until)
    if rule is not None:
        occurrences.update(rule.between(max(lo, start), hi, inc=True))
    return sorted(c for c in (shown(o) for o in occurrences if o <= until or o == start)
                  if first <= c < last)


request = json.load(sys.stdin)
json.dump({"starts": [starts(s) for s in request["series"]]}, sys.stdout)
