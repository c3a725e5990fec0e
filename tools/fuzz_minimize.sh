#!/usr/bin/env bash
# Shrinks the committed corpus of each fuzz target (or the ones named) to the
# inputs that together reach everything the whole corpus reaches (libFuzzer's
# -merge=1 into an empty folder). Inputs with a name of their own (seeds,
# fixed crashes, samples: anything not named by its SHA-1) are always kept.
#   usage: tools/fuzz_minimize.sh [NAME...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build-fuzz/fuzz"
[ -d "$bin" ] || { echo "no $bin: run make fuzz first" >&2; exit 1; }
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for exe in "$bin"/*_fuzz; do names+=("$(basename "$exe")"); done
fi
for name in "${names[@]}"; do
  corpus="$root/fuzz/corpus/$name"
  [ -d "$corpus" ] || continue
  tmp=$(mktemp -d)
  before=$(ls "$corpus" | wc -l)
  "$bin/$name" -merge=1 -timeout=25 -rss_limit_mb=2560 "$tmp" "$corpus" > "$tmp.log" 2>&1 ||
    { echo "$name: merge failed (see $tmp.log)" >&2; rm -rf "$tmp"; continue; }
  for f in "$corpus"/*; do
    base=$(basename "$f")
    if [[ "$base" =~ ^[0-9a-f]{40}$ ]] && [ ! -e "$tmp/$base" ]; then rm -f "$f"; fi
  done
  echo "$name: $before -> $(ls "$corpus" | wc -l) inputs"
  rm -rf "$tmp" "$tmp.log"
done
