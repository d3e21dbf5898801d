# Shared by the benchmark scripts (sourced): timing, and each peer resolved to the program that
# does the work, so that a ratio measures the peer and not a version manager's shim before it.

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
best() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

# The real python3 interpreter behind whatever `python3` on PATH is, asked once.
real_python() {
  local found
  found="$(python3 -c 'import sys; print(sys.executable)')" || return 1
  [[ -x "$found" ]] || { echo "python3 names no interpreter: $found" >&2; return 1; }
  realpath "$found"
}

# The best of BENCH_RUNS (default 3) wall times of a command that only starts and ends: what each
# run of a side pays before it does any work.
start_up_cost() {
  local best_time="" start
  for ((k = 1; k <= ${BENCH_RUNS:-3}; k++)); do
    start=$(now)
    "$@" > /dev/null 2>&1 || true
    best_time=$(best "$(elapsed "$start")" "$best_time")
  done
  echo "$best_time"
}
