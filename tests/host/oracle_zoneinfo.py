# Python 3 oracle for time-zone offsets, computed with zoneinfo (the system's
# compiled tz database) only. Reads
#   {"utc": [[zone, posix seconds], ...],                 # UTC instants
#    "grid": {"zones": [zone, ...], "posix": [s, ...]},   # every zone at every instant
#    "local": [[zone, 1904-based wall-clock count], ...]} # wall-clock times (fold 0)
# (each key optional) and answers
#   {"utc": [answer, ...], "grid": [[answer, ...] per zone], "local": [answer, ...]}
# where an answer is [total offset, saving, 1904-based wall-clock count,
# [y, mo, d, h, mi, s]] in seconds, or null for an unknown zone. For "local"
# the count is the UTC instant, 1904-based; a wall time in a gap or overlap
# takes zoneinfo's fold-0 reading (the offset in force before the change).
import datetime
import json
import sys
import zoneinfo

EPOCH_DELTA = 2082844800  # seconds from 1904-01-01 to 1970-01-01
POSIX_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
ZONES = {}


def zone(name):
    if name not in ZONES:
        try:
            ZONES[name] = zoneinfo.ZoneInfo(name)
        except (zoneinfo.ZoneInfoNotFoundError, ValueError):
            ZONES[name] = None
    return ZONES[name]


def seconds(delta):
    return int(delta // datetime.timedelta(seconds=1))


def at_utc(name, posix):
    z = zone(name)
    if z is None:
        return None
    t = (POSIX_EPOCH + datetime.timedelta(seconds=posix)).astimezone(z)
    off = seconds(t.utcoffset())
    return [off, seconds(t.dst() or datetime.timedelta(0)), posix + off + EPOCH_DELTA,
            [t.year, t.month, t.day, t.hour, t.minute, t.second]]


def at_local(name, count):
    z = zone(name)
    if z is None:
        return None
    t = (datetime.datetime(1904, 1, 1) + datetime.timedelta(seconds=count)).replace(tzinfo=z, fold=0)
    off = seconds(t.utcoffset())
    return [off, seconds(t.dst() or datetime.timedelta(0)), count - off,
            [t.year, t.month, t.day, t.hour, t.minute, t.second]]


request = json.load(sys.stdin)
answer = {}
if "utc" in request:
    answer["utc"] = [at_utc(n, s) for n, s in request["utc"]]
if "grid" in request:
    posix = request["grid"].get("posix", [])
    answer["grid"] = [[at_utc(n, s) for s in posix] for n in request["grid"].get("zones", [])]
if "local" in request:
    answer["local"] = [at_local(n, c) for n, c in request["local"]]
json.dump(answer, sys.stdout)
