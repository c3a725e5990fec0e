#!/usr/bin/env bash
# The host test suite once under LeakSanitizer, under both interpreters, in
# an ASan build folder (make asan makes build-asan/):
#   tools/run_lsan.sh [BUILD_ASAN] [PYTHON2] [PYTHON3]
# Leak detection is off in the ordinary ASan test run: neither interpreter
# frees its heap at exit, and objects kept in the interpreters' own arenas
# (which LeakSanitizer does not scan) look unreachable. Here it is on, with
# full stacks, and a report counts when its memory was allocated by this
# project's code: leaks of the interpreters' own allocations are left out,
# every other one is shown. Exits 1 when any test leaks or fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-asan}" && pwd)
python2=${2:-$(pyenv root 2>/dev/null)/versions/2.7.18/bin/python2.7}
python3=${3:-/usr/bin/python3}
asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
logs=$(mktemp -d)
home="$logs/home"
mkdir -p "$home"
# The source folder of the build: stacks name files under it.
sources=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
failed=0
for test in "$root"/tests/host/test_*.py; do
  name=$(basename "$test" .py)
  for variant in py2 py3; do
    if [ $variant = py2 ]; then py=$python2; dir=$build; else py=$python3; dir=$build/py3; fi
    log="$logs/$name.$variant.log"
    env LD_PRELOAD="$asan:$ubsan" \
        ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40:abort_on_error=0:exitcode=23" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        PYTHONPATH="$dir" CLIB_MODULE_DIR="$dir" CLIB_BUILD_DIR="$build" CLIB_SOURCE_DIR="$root" \
        PYTHONDONTWRITEBYTECODE=1 HOME="$home" PYTHON3="$python3" \
        "$py" "$test" > "$log" 2>&1
    rc=$?
    # One record per paragraph of the report. A record is ours when the
    # allocation site (its first frame past the allocator and operator new)
    # is in our sources; the interpreters' objects are allocated inside the
    # interpreters (and a Python object that the module leaks is caught by
    # tests/host/test_leaks.py instead).
    ours=$(awk -v src="$sources/src/" 'BEGIN { RS = ""; n = 0 }
      /(Direct|Indirect) leak of/ {
        k = split($0, lines, "\n"); site = ""
        for (i = 1; i <= k; i++) {
          if (lines[i] !~ /^ *#[0-9]+ /) continue
          if (lines[i] ~ /^ *#0 / || lines[i] ~ /operator new|__interceptor|libstdc\+\+/) continue
          site = lines[i]; break
        }
        if (index(site, src)) { n++; if (n <= 3) print $0 "\n" }
      }
      END { if (n) print n " leak record(s) allocated by the module" }' "$log")
    if [ -n "$ours" ]; then
      echo "LEAK  $name ($variant)"; echo "$ours" | head -80; failed=1
    elif [ $rc -ne 0 ] && [ $rc -ne 23 ]; then
      echo "FAIL  $name ($variant): exit $rc"; tail -20 "$log"; failed=1
    else
      echo "ok    $name ($variant)"
    fi
  done
done
rm -rf "$logs"
exit $failed
