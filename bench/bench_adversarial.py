# Adversarial text, from Python 2.7: the inputs that make link finders and
# HTML readers slow (linkify-it's pathological cases through ToHTML; tag-
# and entity-heavy markup through HTMLToPlainDocEdit). Each must take under
# one second, and doubling it may cost at most 2.5 times as long (linear,
# with room for cache effects); below 5 ms the ratio is timer noise and
# only the time counts. Best of a few rounds for each size.
#
#   PYTHONPATH=build:bench python2.7 bench/bench_adversarial.py
import clib
from pybench import best_of

ROUNDS = 3
MB = 1 << 20


def repeat(unit, tail=""):
    def make(size):
        return (unit * (size // len(unit) + 1))[:size - len(tail)] + tail
    return make


def times(unit, count, tail=""):
    return lambda scale: unit * (count * scale) + tail


TO_HTML = [
    ('1 MB of "a.com " then "@"', repeat("a.com ", "@"), MB),
    ('1 MB of "a@b.com " then ".com"', repeat("a@b.com ", ".com"), MB),
    ('"mailto:" 100,000 times', repeat("mailto:"), 700000),
    ("1 MB of dots and at-signs", repeat(".@"), MB),
    ('1 MB of "http://" without a host', repeat("http://"), MB),
    ("1 MB of one long word with dots", repeat("a."), MB),
]
TO_TEXT = [
    ("1 MB of <b>", repeat("<b>"), MB),
    ("1 MB of unclosed <div><table><tr><td>", repeat("<div><table><tr><td>"), MB),
    ("1 MB of &amp;", repeat("&amp;"), MB),
    ("1 MB of unterminated &#x1F600", repeat("&#x1F600"), MB),
    ("1 MB of <!-- never closed", repeat("<!-- "), MB),
    ("1 MB of attributes", repeat("<a href='x' title=\"y\" "), MB),
    ("1 MB of <style> openers", repeat("<style>"), MB),
]


def run(title, call, cases):
    worst = 0.0
    for name, make, size in cases:
        one, two = make(size), make(2 * size)
        t1 = best_of(ROUNDS, lambda: call(one))
        t2 = best_of(ROUNDS, lambda: call(two))
        ratio = t2 / t1 if t1 > 0 else 0.0
        ok = t1 < 1.0 and t2 < 2.0 and (ratio <= 2.5 or t2 < 0.005)
        worst = max(worst, ratio)
        print "%-14s %-42s %8.1f ms  doubled %8.1f ms  ratio %.2f  %s" % (
            title, name, t1 * 1e3, t2 * 1e3, ratio, "met" if ok else "MISSED")
    return worst


clib.Initialize(clib.__file__)
run("ToHTML", lambda text: clib.ToHTML(text, 65001, "", None, "m1"), TO_HTML)
run("HTMLToPlain", lambda html: clib.HTMLToPlainDocEdit(html, len(html)), TO_TEXT)
