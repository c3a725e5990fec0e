# GetWebClient of a registered ID against dict.get on a dict of the same IDs,
# at 10,000 and at 1,000,000 entries; and the slowest single SetSelfID while
# the registry grows past 1,000,000 entries (the incremental rehash at work).
import array
import gc
import os
import time

import clib
from pybench import compare

clib.Initialize(os.path.abspath(clib.__file__))
gc.disable()  # the collector's pauses are not the registry's


class Client(object):
    pass


def lookup_ratio(entries):
    ids = [clib.SetSelfID(Client()) for _ in xrange(entries)]
    table = dict((i, clib.GetWebClient(i)) for i in ids)
    probe = ids[:: max(1, entries // 100000)][:100000]
    n = len(probe)

    def ours():
        f = clib.GetWebClient
        for i in probe:
            f(i)

    def peer():
        f = table.get
        for i in probe:
            f(i)

    compare("GetWebClient vs dict.get, %d entries" % entries, ours, peer, n, target=1.5)
    return ids


def latencies(total, add):
    """The time of each of `total` single adds, sorted."""
    clients = [Client() for _ in xrange(total)]
    times = array.array("d", [0.0]) * total
    now = time.time
    for n, c in enumerate(clients):
        start = now()
        add(c)
        times[n] = now() - start
    return sorted(times)


def describe(times):
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1e6
    over = sum(1 for t in times if t > 10e-6)
    return "p50 %.1f  p99.9 %.1f  p99.99 %.1f  max %.0f us; %d of %d over 10 us" % (
        pick(0.5), pick(0.999), pick(0.9999), times[-1] * 1e6, over, len(times))


def worst_add(total):
    # The slowest single add while the registry grows past a million
    # entries; a dict growing alongside shows what a full rehash costs and
    # where the machine's own scheduling noise lies.
    ours = latencies(total, clib.SetSelfID)
    table = {}
    counter = [0]

    def dict_add(c):
        counter[0] += 1
        table["%x-%x" % (counter[0], counter[0])] = c

    peer = latencies(total, dict_add)
    print "%-52s %s" % ("SetSelfID while growing to %d" % total, describe(ours))
    print "%-52s %s" % ("  peer: dict insert while growing", describe(peer))
    print "%-52s worst %.1f us (target <= 10 us: %s)" % (
        "SetSelfID", ours[-1] * 1e6, "met" if ours[-1] <= 10e-6 else "MISSED")


ids = lookup_ratio(10000)
for i in ids:
    clib.RemoveWebClient(i)
worst_add(1100000)
lookup_ratio(1000000)
