#!/usr/bin/env bash
# Runs every fuzz target for MINUTES each, JOBS at a time (default 4), from its seeds and the
# corpus the earlier runs kept, then prints each target's executions and edge coverage.
# Inputs that fail are left under build/fuzz/<target>-artifacts/.
#   bench/fuzz_all.sh MINUTES [JOBS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
minutes="${1:?usage: bench/fuzz_all.sh MINUTES [JOBS]}"
jobs="${2:-4}"
build="$root/build/fuzz"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
logs="$build/fuzz_all_logs"
rm -rf "$logs" && mkdir -p "$logs"

run_one() {
  local exe="$1" max_len="$2" dict="$3" corpus="$4" seeds="$5"
  local name artifacts
  name="$(basename "$exe")"
  artifacts="$(dirname "$corpus")/$name-artifacts"
  mkdir -p "$corpus" "$artifacts"
  # shellcheck disable=SC2086  # seeds is a list of folders
  "$exe" -max_total_time=$((minutes * 60)) -timeout=5 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" ${dict:+-dict="$dict"} \
    "$corpus" $seeds >"$logs/$name.log" 2>&1 && echo ok >"$logs/$name.rc" || echo failed >"$logs/$name.rc"
}

running=0
while IFS=$'\t' read -r exe max_len dict corpus seeds; do
  run_one "$exe" "$max_len" "$dict" "$corpus" "$seeds" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done <"$build/fuzz_targets.txt"
wait

status=0
printf '%-24s %12s %8s %8s  %s\n' target executions edges features result
for log in "$logs"/*.log; do
  name="$(basename "$log" .log)"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  result="$(cat "$logs/$name.rc")"
  [[ $result == ok ]] || status=1
  printf '%-24s %12s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$status"
