#!/usr/bin/env bash
# The host test suite once under LeakSanitizer, under both interpreters, in
# an ASan build folder (make asan makes build-asan/):
#   tools/run_lsan.sh [BUILD_ASAN] [PYTHON2] [PYTHON3]
# Leak detection is off in the ordinary ASan test run (the interpreters never
# free their heap); here it is on, with tools/lsan.supp suppressing only the
# interpreters' own allocators. Prints one line per test and interpreter and
# the leak reports; exits 1 when any test leaks or fails.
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
failed=0
for test in "$root"/tests/host/test_*.py; do
  name=$(basename "$test" .py)
  for variant in py2 py3; do
    if [ $variant = py2 ]; then py=$python2; dir=$build; else py=$python3; dir=$build/py3; fi
    log="$logs/$name.$variant.log"
    env LD_PRELOAD="$asan:$ubsan" \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23" \
        LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        PYTHONPATH="$dir" CLIB_MODULE_DIR="$dir" CLIB_BUILD_DIR="$build" CLIB_SOURCE_DIR="$root" \
        PYTHONDONTWRITEBYTECODE=1 HOME="$home" PYTHON3="$python3" \
        "$py" "$test" > "$log" 2>&1
    rc=$?
    if grep -q "ERROR: LeakSanitizer" "$log"; then
      echo "LEAK  $name ($variant)"; grep -A12 "ERROR: LeakSanitizer" "$log" | head -40; failed=1
    elif [ $rc -ne 0 ]; then
      echo "FAIL  $name ($variant): exit $rc"; tail -20 "$log"; failed=1
    else
      echo "ok    $name ($variant)"
    fi
  done
done
rm -rf "$logs"
exit $failed
