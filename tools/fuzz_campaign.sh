#!/usr/bin/env bash
# One round of the fuzzing campaign: every libFuzzer target of build-fuzz/
# (or the ones named) for SECONDS of wall time each, two worker processes
# per target (-fork=2), at most 25 s and 2.5 GB per input.
#   usage: tools/fuzz_campaign.sh SECONDS [NAME...]
#
# Each target fuzzes into its work folder build-fuzz/work/NAME/ with the
# committed corpus fuzz/corpus/NAME/ as a second, read-only folder; after
# the run the work folder is merged into the committed corpus (-merge=1), so
# only inputs that reach new code are added there. The CPU time the round
# took (user + system of the fuzzer and its workers), its executions and its
# findings are appended to fuzz/campaign.tsv, from which tools/fuzz_table.py
# writes the table of fuzz/README.md. A crash, timeout or out-of-memory
# stops that target's round; its input is left in build-fuzz/artifacts/ to be
# fixed, then kept under a descriptive name in the target's corpus.
set -uo pipefail
seconds=${1:?seconds per target}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build-fuzz/fuzz"
[ -d "$bin" ] || { echo "no $bin: run make fuzz first" >&2; exit 1; }
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for exe in "$bin"/*_fuzz; do names+=("$(basename "$exe")"); done
fi
ledger="$root/fuzz/campaign.tsv"
[ -f "$ledger" ] || printf 'date\ttarget\twall_s\tcpu_s\texecs\texec_per_s\tfindings\n' > "$ledger"
mkdir -p "$root/build-fuzz/artifacts" "$root/build-fuzz/logs"
for name in "${names[@]}"; do
  exe="$bin/$name"
  [ -x "$exe" ] || { echo "no $exe" >&2; continue; }
  work="$root/build-fuzz/work/$name"; corpus="$root/fuzz/corpus/$name"
  mkdir -p "$work" "$corpus"
  log="$root/build-fuzz/logs/$name.$(date +%Y%m%d-%H%M%S).log"
  start=$(date +%s)
  # GNU time reports the CPU of the fuzzer and of the workers it waited for.
  /usr/bin/time -f 'cpu %U %S' -o "$log.time" \
    "$exe" -fork=2 -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
      -artifact_prefix="$root/build-fuzz/artifacts/$name-" -print_final_stats=1 \
      "$work" "$corpus" > "$log" 2>&1
  wall=$(( $(date +%s) - start ))
  cpu=$(awk '/^cpu/ {printf "%.0f", $2 + $3}' "$log.time")
  # Fork mode prints "#N: cov: .. exec/s: E oom/timeout/crash: a/b/c time: T".
  last=$(grep -E '^#[0-9]+: cov' "$log" | tail -1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  rate=$(sed -E 's/.*exec\/s:? ([0-9]+).*/\1/' <<<"$last")
  found=$(sed -E 's/.*oom\/timeout\/crash: ([0-9\/]+).*/\1/' <<<"$last")
  [ -n "$last" ] || { execs=0; rate=0; }
  [[ "$found" =~ ^[0-9]+/[0-9]+/[0-9]+$ ]] || found=0/0/0
  # The status line before a finding does not count it yet: the inputs the
  # round wrote to artifacts/ are counted too, and the larger count is kept.
  IFS=/ read -r ooms timeouts crashes <<<"$found"
  written() { grep -cE "Test unit written to .*/$name-($1)-" "$log"; }
  n=$(written oom); [ "$n" -gt "$ooms" ] && ooms=$n
  n=$(written timeout); [ "$n" -gt "$timeouts" ] && timeouts=$n
  n=$(written 'crash|leak'); [ "$n" -gt "$crashes" ] && crashes=$n
  found="$ooms/$timeouts/$crashes"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$name" "$wall" "$cpu" "$execs" "$rate" "$found" >> "$ledger"
  echo "$name: wall ${wall}s cpu ${cpu}s execs $execs exec/s $rate oom/timeout/crash $found"
  "$exe" -merge=1 -timeout=25 -rss_limit_mb=2560 "$corpus" "$work" > "$log.merge" 2>&1 || echo "$name: merge failed (see $log.merge)" >&2
done
