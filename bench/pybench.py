# Side-by-side timing for the Python benchmarks: clib's method and its peer run
# on the same inputs, interleaved in the same loop, best of several rounds.
import time


def best_of(rounds, fn):
    best = None
    for _ in range(rounds):
        start = time.time()
        fn()
        elapsed = time.time() - start
        if best is None or elapsed < best:
            best = elapsed
    return best


def compare(title, ours, peer, n, rounds=7, target=None):
    """Times ours() and peer() (each doing n calls) alternately and prints
    one line: per-call costs and the ratio ours/peer."""
    t_ours = t_peer = None
    for _ in range(rounds):
        a = best_of(1, ours)
        b = best_of(1, peer)
        t_ours = a if t_ours is None else min(t_ours, a)
        t_peer = b if t_peer is None else min(t_peer, b)
    ratio = t_ours / t_peer
    verdict = ""
    if target is not None:
        verdict = "  (target <= %.2f: %s)" % (target, "met" if ratio <= target else "MISSED")
    print "%-52s clib %7.1f ns  peer %7.1f ns  ratio %.2f%s" % (
        title, t_ours / n * 1e9, t_peer / n * 1e9, ratio, verdict)
    return ratio
