# Python 3 oracle for the 1904-based clock, computed with datetime and
# timedelta only. Reads {"counts": [...], "records": [[y, mo, d, h, mi, s], ...]}
# and answers {"dates": [...], "counts": [...]}.
import datetime
import json
import sys

EPOCH_DELTA = 2082844800
POSIX_EPOCH = datetime.datetime(1970, 1, 1)


def date_of(count):
    if count < EPOCH_DELTA:
        return [0] * 7
    t = POSIX_EPOCH + datetime.timedelta(seconds=count - EPOCH_DELTA)
    return [t.year, t.month, t.day, t.hour, t.minute, t.second, t.isoweekday() % 7 + 1]


def count_of(rec):
    y, mo, d, h, mi, s = rec
    if y > 2039:
        return None  # refused
    if y == 1904:
        y = 1970
    y += (mo - 1) // 12
    mo = (mo - 1) % 12 + 1
    t = datetime.datetime(y, mo, 1) + datetime.timedelta(days=d - 1, hours=h, minutes=mi, seconds=s)
    posix = (t - POSIX_EPOCH) // datetime.timedelta(seconds=1)
    low = posix % 2**32
    return 0 if low == 0 else (low + EPOCH_DELTA) % 2**32


request = json.load(sys.stdin)
json.dump({"dates": [date_of(c) for c in request.get("counts", [])],
           "counts": [count_of(r) for r in request.get("records", [])]}, sys.stdout)
