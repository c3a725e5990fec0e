# ToHTML of a 1 MB plain-text message with a link or mail address every few
# hundred bytes, from Python 2.7, against linkify-it (Node.js) finding the
# links of the same text: the target is at least 2 times faster. Then the
# growth on pathological texts: time(1 MB) / time(256 KB) at most 6.
# linkify-it is installed from npm into a cache folder of the build folder
# when missing; without node the peer is skipped.
import os
import random
import subprocess
import tempfile

import clib
from pybench import best_of

ROUNDS = 5
SIZE = 1 << 20

WORDS = ("the of and to in is you that it he was for on are as with his they at be "
         "this have from or one had by word but not what all were we when your can said "
         "there use an each which she do how their if will up other about out many then "
         "them these so some her would make like him into time has look two more write").split()
LINKS = ["http://example.com/path/to/page?id=42", "www.example.org", "mail me@example.net",
         "https://docs.example.com/a/b/c.html#frag", "ftp.example.com/pub", "ann@mail.example.com,"]

PEER = r"""
const path = process.argv[1], rounds = +process.argv[2];
const mod = require(process.argv[3]);
const linkify = new (typeof mod === "function" ? mod : (mod.default || mod.LinkifyIt))();
const text = require('fs').readFileSync(path, 'latin1');
let best = Infinity, found = 0;
for (let i = 0; i < rounds; i++) {
  const t = process.hrtime.bigint();
  const m = linkify.match(text);
  const e = Number(process.hrtime.bigint() - t) / 1e9;
  found = m ? m.length : 0;
  if (e < best) best = e;
}
console.log(best + " " + found);
"""


def message(size):
    rng = random.Random(7)
    parts, n = [], 0
    while n < size:
        chunk = " ".join(rng.choice(WORDS) for _ in range(rng.randint(30, 60)))
        chunk += " " + rng.choice(LINKS) + (" .\r\n" if rng.random() < 0.3 else " ")
        parts.append(chunk)
        n += len(chunk)
    return "".join(parts)[:size]


def linkify_module():
    """The linkify-it folder of the cache, installed when missing; None
    without node or npm."""
    try:
        subprocess.check_output(["node", "--version"])
    except (OSError, subprocess.CalledProcessError):
        print "node is missing: the linkify-it peer is skipped"
        return None
    build = os.path.dirname(os.path.abspath(clib.__file__))
    cache = os.path.join(build, "bench-cache", "node")
    module = os.path.join(cache, "node_modules", "linkify-it")
    if not os.path.isdir(module):
        if not os.path.isdir(cache):
            os.makedirs(cache)
        try:
            subprocess.check_call(["npm", "install", "--silent", "--no-audit", "--no-fund",
                                   "--prefix", cache, "linkify-it"])
        except (OSError, subprocess.CalledProcessError):
            print "npm could not install linkify-it: the peer is skipped"
            return None
    return module


def to_html(text):
    return lambda: clib.ToHTML(text, 65001, "", None, "m1")


text = message(SIZE)
ours = best_of(ROUNDS, to_html(text))
module = linkify_module()
if module is not None:
    fd, path = tempfile.mkstemp(suffix=".txt")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(text)
        out = subprocess.check_output(["node", "-e", PEER, path, str(ROUNDS), module])
        peer, found = float(out.split()[0]), int(out.split()[1])
    finally:
        os.remove(path)
    print "%-52s clib %7.1f ms  linkify-it %7.1f ms (%d links)  speed-up %.2f  (target >= 2: %s)" % (
        "ToHTML(1 MB, links) vs linkify-it match", ours * 1e3, peer * 1e3, found, peer / ours,
        "met" if peer / ours >= 2 else "MISSED")
else:
    print "%-52s clib %7.1f ms" % ("ToHTML(1 MB, links)", ours * 1e3)


def pathological(unit, tail):
    def make(size):
        body = unit * (size // len(unit))
        return body[:size - len(tail)] + tail
    return make

CASES = [
    ('"a.com " then "@"', pathological("a.com ", "@")),
    ('"a@b.com " then ".com"', pathological("a@b.com ", ".com")),
    ('"mailto:" repeated', pathological("mailto:", "")),
    ("one run of dots and at-signs", pathological(".@", "")),
]
for name, make in CASES:
    big, small = make(SIZE), make(SIZE // 4)
    t_big = best_of(ROUNDS, to_html(big))
    t_small = best_of(ROUNDS, to_html(small))
    ratio = t_big / t_small
    print "%-52s 1 MB %7.1f ms  256 KB %6.1f ms  ratio %.2f  (target <= 6: %s)" % (
        "ToHTML growth: " + name, t_big * 1e3, t_small * 1e3, ratio,
        "met" if ratio <= 6 else "MISSED")
