# GetWebClient of a registered ID against dict.get on a dict of the same IDs,
# at 10,000 and at 1,000,000 entries; and the slowest single SetSelfID while
# the registry grows past 1,000,000 entries (the incremental rehash at work).
import os
import time

import clib
from pybench import compare

clib.Initialize(os.path.abspath(clib.__file__))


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


def worst_add(total):
    worst = 0.0
    clients = [Client() for _ in xrange(total)]
    start_all = time.time()
    for c in clients:
        start = time.time()
        clib.SetSelfID(c)
        elapsed = time.time() - start
        if elapsed > worst:
            worst = elapsed
    spent = time.time() - start_all
    print "%-52s worst %.1f us, mean %.2f us over %d adds  (target <= 10 us: %s)" % (
        "SetSelfID while growing", worst * 1e6, spent / total * 1e6, total,
        "met" if worst <= 10e-6 else "MISSED")


ids = lookup_ratio(10000)
for i in ids:
    clib.RemoveWebClient(i)
worst_add(1100000)
lookup_ratio(1000000)
