#!/usr/bin/env bash
# Runs every benchmark of a build folder: the Google Benchmark executables in
# BUILD/bench, then the side-by-side Python scripts bench/bench_*.py against
# BUILD/clib.so.   usage: tools/run_bench.sh BUILD PYTHON2
set -euo pipefail
build=${1:?build folder}
python2=${2:?python2.7}
root=$(cd "$(dirname "$0")/.." && pwd)
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  case "$exe" in
    # Its ratio table takes the median of five runs of each side: iconv's own
    # speed moves by a tenth from one run to the next.
    *charset_bench) "$exe" --benchmark_min_time=0.3 --benchmark_repetitions=5 ;;
    *) "$exe" --benchmark_min_time=0.2 ;;
  esac
done
for script in "$root"/bench/bench_*.py; do
  echo "== $(basename "$script")"
  case "$script" in
    *_py3.py) PYTHON2="$python2" python3 "$script" "$build" ;;
    *) PYTHONPATH="$build:$root/bench" "$python2" "$script" ;;
  esac
done
