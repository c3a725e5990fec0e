# SecondsToDate from Python 2.7 against the standard library's time.gmtime,
# the same job (seconds to a broken-down date) on the same inputs.
import random

import clib
from pybench import compare

N = 200000
rng = random.Random(1)
counts = [rng.randint(2082844800, 4294967295) for _ in range(N)]
posix = [c - 2082844800 for c in counts]


def ours():
    f = clib.SecondsToDate
    for c in counts:
        f(c)


def peer():
    f = __import__("time").gmtime
    for p in posix:
        f(p)


compare("SecondsToDate vs time.gmtime", ours, peer, N, target=1.0)
