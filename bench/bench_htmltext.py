# HTMLToPlainDocEdit on 10 MB of message HTML from Python 2.7, against what
# a Python 3 front-end would do with the standard library on the same file:
# html.unescape after a regular expression that strips tags. The peer runs
# in a Python 3 subprocess over the same input file and times itself.
import os
import subprocess
import tempfile
import time

import clib
from pybench import best_of

MESSAGE = (
    "<div style=\"font-family: Arial, sans-serif; font-size: 12pt; color: #333\">"
    "Caf&eacute; &amp; cr&egrave;me br&ucirc;l&eacute;e &mdash; "
    "<b>bold</b> <i>italic</i> &lt;not a tag&gt; &quot;quoted&quot;&nbsp;&nbsp;"
    "<a href=\"https://example.com/path?a=1&amp;b=2\" target=\"_blank\">a link</a>"
    "&#8212;&#x2019;&#169;</div><br>\r\n"
    "<p>Second paragraph with plain words and a few more to make it a line of "
    "ordinary text, as messages are mostly.</p><br />\r\n")
SIZE = 10 * 1024 * 1024
ROUNDS = 5

PEER = r"""
import html, re, sys, time
data = open(sys.argv[1], "rb").read().decode("utf-8")
tag = re.compile(r"<[^>]*>")
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    text = html.unescape(tag.sub("", data))
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
"""

html = (MESSAGE * (SIZE // len(MESSAGE) + 1))[:SIZE]
fd, path = tempfile.mkstemp(suffix=".html")
try:
    with os.fdopen(fd, "wb") as f:
        f.write(html)
    data = open(path, "rb").read()
    n = len(data)
    ours = best_of(ROUNDS, lambda: clib.HTMLToPlainDocEdit(data, n))
    python3 = os.environ.get("PYTHON3", "python3")
    peer = float(subprocess.check_output([python3, "-c", PEER, path, str(ROUNDS)]))
finally:
    os.remove(path)
mb = n / 1e6
print "%-52s clib %7.1f ms (%.2f GB/s)  peer %7.1f ms  ratio %.3f  (target < 1: %s)" % (
    "HTMLToPlainDocEdit(10 MB) vs py3 unescape+regex", ours * 1e3, mb / ours / 1e3,
    peer * 1e3, ours / peer, "met" if ours < peer else "MISSED")
