#!/usr/bin/env bash
# Test dependencies that the build itself does not need, installed once:
# python-dateutil for the calendar's rrule oracle (tests/host/oracle_rrule.py).
# Quiet and quick when everything is present. The oracle runs under the
# first Python 3 that imports dateutil: $PYTHON3, python3 on PATH, or
# Debian's /usr/bin/python3, where Debian's python3-dateutil installs it.
set -euo pipefail
for py in "${PYTHON3:-}" python3 /usr/bin/python3; do
  [ -n "$py" ] || continue
  if "$py" -c 'import dateutil, zoneinfo' >/dev/null 2>&1; then exit 0; fi
done
echo "setup_test_deps: installing python3-dateutil (Debian) for the calendar oracle" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get install -y -qq python3-dateutil >/dev/null || {
  $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq python3-dateutil >/dev/null; }
/usr/bin/python3 -c 'import dateutil' || {
  echo "setup_test_deps: python3-dateutil is still missing" >&2; exit 1; }
