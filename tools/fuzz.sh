#!/usr/bin/env bash
# Runs one libFuzzer target of build-fuzz/ on its corpus folder.
#   usage: tools/fuzz.sh NAME [SECONDS]      e.g. tools/fuzz.sh datetime_fuzz 60
# New interesting inputs land in fuzz/corpus/NAME/; a crash is written to the
# current folder as crash-* and belongs, once fixed, in that corpus too.
set -euo pipefail
name=${1:?fuzz target name}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build-fuzz/fuzz/$name"
[ -x "$exe" ] || { echo "no $exe: run make fuzz first" >&2; exit 1; }
mkdir -p "$root/fuzz/corpus/$name"
"$exe" -max_total_time="$seconds" "$root/fuzz/corpus/$name"
