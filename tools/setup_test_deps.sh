#!/usr/bin/env bash
# Test dependencies that the build itself does not need, installed once:
# python-dateutil for the calendar's rrule oracle (tests/host/oracle_rrule.py)
# and Pillow, the independent image decoder and encoder of the image tests
# (tests/host/oracle_images.py) and benchmarks; python3-dev for the Python 3
# build of the module; and Debian's chromium, the headless browser of the
# browser tests (tests/browser/).
# Quiet and quick when everything is present. Each oracle runs under the
# first Python 3 that imports what it needs: $PYTHON3, python3 on PATH, or
# Debian's /usr/bin/python3, where Debian's python3-dateutil and python3-pil
# install them.
set -euo pipefail
has() {  # has MODULES: some Python 3 imports them all
  for py in "${PYTHON3:-}" python3 /usr/bin/python3; do
    [ -n "$py" ] || continue
    if "$py" -c "import $1" >/dev/null 2>&1; then return 0; fi
  done
  return 1
}
missing=()
has 'dateutil, zoneinfo' || missing+=(python3-dateutil)
has 'PIL.Image' || missing+=(python3-pil)
[ -x /usr/bin/chromium ] || missing+=(chromium)
# The headers of Debian's Python 3, which the module's Python 3 build needs.
py3inc=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])' 2>/dev/null || true)
[ -f "$py3inc/Python.h" ] || missing+=(python3-dev)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup_test_deps: installing ${missing[*]} (Debian) for the test oracles" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null || {
  $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq "${missing[@]}" >/dev/null; }
has 'dateutil, zoneinfo' && has 'PIL.Image' && [ -x /usr/bin/chromium ] && [ -f "$py3inc/Python.h" ] || {
  echo "setup_test_deps: ${missing[*]} still missing" >&2; exit 1; }
