"""Opening a fork of 5,000 resources and reading every 'STR#' in it: the
native reader (bench/rez_bench, Google Benchmark) against a straightforward
Python 3 reader of the format (tests/tools/rezfork.py), on the same fork.

    python3 bench/bench_rez_py3.py BUILD_FOLDER
"""
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
from rezfork import read_fork, string_list  # noqa: E402

build = sys.argv[1]
with tempfile.TemporaryDirectory() as tmp:
    desc = os.path.join(tmp, "fork.txt")
    fork_path = os.path.join(tmp, "fork.rez")
    with open(desc, "w") as f:
        for i in range(2500):
            f.write("resource STR# %d\n list\n" % (1000 + i))
            for k in range(10):
                f.write(' item "String %d of list %d"\n' % (k, i))
            f.write("resource DATA %d\n text \"%s\"\n" % (i, "x" * 64))
    subprocess.run([os.path.join(build, "rez"), "build", desc, fork_path], check=True)
    with open(fork_path, "rb") as f:
        data = f.read()

    def peer():
        resources, _ = read_fork(data)
        total = 0
        for (rtype, _), (_, blob) in resources.items():
            if rtype == "STR#":
                total += sum(len(s) for s in string_list(blob))
        return total

    times = []
    for _ in range(15):
        start = time.perf_counter()
        peer()
        times.append(time.perf_counter() - start)
    py_ms = min(times) * 1e3

    out = subprocess.run([os.path.join(build, "bench", "rez_bench"),
                          "--benchmark_filter=BM_OpenAndReadAllStringLists|BM_CachedGetResource",
                          "--benchmark_format=json", "--benchmark_min_time=0.5"],
                         env=dict(os.environ, CLIB_BENCH_FORK=fork_path),
                         check=True, stdout=subprocess.PIPE).stdout
    results = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    native = results["BM_OpenAndReadAllStringLists"]
    native_ms = native["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6}[native["time_unit"]]
    cached = results["BM_CachedGetResource"]
    cached_ns = cached["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[cached["time_unit"]]
    speedup = py_ms / native_ms
    print("%-52s clib %7.2f ms  python3 %7.2f ms  %.1fx faster  (target >= 20x: %s)" % (
        "open 5,000-resource fork + read every STR#", native_ms, py_ms, speedup,
        "met" if speedup >= 20 else "MISSED"))
    print("%-52s %.1f ns  (target < 1000 ns: %s)" % (
        "cached GetResource", cached_ns, "met" if cached_ns < 1000 else "MISSED"))
