"""Time zones: the native benchmark (load, expand, convert) on the sample
localize.rez, and ConvertTime from Python 2.7 against Python 3's
datetime.fromtimestamp with zoneinfo on the same instants and zones.

    python3 bench/bench_timezone_py3.py BUILD_FOLDER
"""
import datetime
import os
import random
import subprocess
import sys
import time
import zoneinfo

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])
localize = os.path.join(build, "localize.rez")
python2 = os.environ.get("PYTHON2", "python2.7")

out = subprocess.run([os.path.join(build, "bench", "timezone_bench"), "--benchmark_min_time=0.3"],
                     env=dict(os.environ, CLIB_BENCH_LOCALIZE=localize),
                     check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
print(out.strip())

codes = {}
for line in open(os.path.join(ROOT, "data", "tz", "zone_codes.txt")):
    if line.strip() and not line.startswith("#"):
        code, name = line.split()
        codes[name] = int(code)
rng = random.Random(3)
names = sorted(n for n in codes if n.startswith(("America/", "Europe/", "Asia/", "Australia/")))
N = 200000
work = [(rng.choice(names), rng.randint(788918400, 2145916800)) for _ in range(N)]

zones = {n: zoneinfo.ZoneInfo(n) for n in names}
best = None
for _ in range(5):
    start = time.perf_counter()
    for n, posix in work:
        datetime.datetime.fromtimestamp(posix, zones[n])
    elapsed = time.perf_counter() - start
    best = elapsed if best is None or elapsed < best else best
peer_ns = best / N * 1e9

# The same instants and zones go to Python 2.7 through a file of 64-bit
# integers (zone code, instant in pairs): a 200,000-element literal in the
# child's source would time the compiler's constant layout as well.
import array
import tempfile
pairs = array.array("q")
for n, posix in work:
    pairs.extend((codes[n], posix + 2082844800))
with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as fh:
    pairs.tofile(fh)
    work_file = fh.name
code = """
import array, os, time, clib
clib.Initialize(os.path.join(%r, "clib.so"))
raw = array.array("l")
with open(%r, "rb") as fh:
    raw.fromstring(fh.read())
work = zip(raw[0::2], raw[1::2])
f = clib.ConvertTime
for c, t in work: f(t, 0x0ACE0000, c)   # every zone expanded first
best = None
for _ in range(9):
    start = time.time()
    for c, t in work: f(t, 0x0ACE0000, c)
    e = time.time() - start
    best = e if best is None or e < best else best
print best / len(work) * 1e9
""" % (build, work_file)
env = dict(os.environ, PYTHONPATH=build, HOME=os.path.join(build, "test-home"))
try:
    ours_ns = float(subprocess.run([python2, "-"], input=code, env=env, check=True,
                                   stdout=subprocess.PIPE, universal_newlines=True).stdout)
finally:
    os.unlink(work_file)
ratio = peer_ns / ours_ns
print("%-52s clib %6.1f ns  python3 %6.1f ns  %.1fx faster  (target >= 3x: %s)" % (
    "ConvertTime vs datetime.fromtimestamp(zoneinfo)", ours_ns, peer_ns, ratio,
    "met" if ratio >= 3 else "MISSED"))
