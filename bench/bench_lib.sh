# Shared by the benchmark scripts (sourced): timing, pairs of runs and their ratios, and each
# peer resolved to the program that does the work, so that a ratio measures the peer and not a
# version manager's shim before it.

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
best() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

# Pairs of runs each side gets, taken in turns (A B A B ...): a machine that slows down or
# speeds up during the benchmark then weighs on both sides of each pair alike.
pairs() { echo "${BENCH_PAIRS:-5}"; }

# timed OUT COMMAND...: runs the command once, its output to OUT (its errors to OUT.err), and
# prints its wall-clock and CPU seconds (user and system, its children's included).
timed() {
  local out="$1" report status=0
  shift
  report="$(mktemp)"
  { TIMEFORMAT='%3R %3U %3S'; time "$@" > "$out" 2> "$out.err"; } 2> "$report" || status=$?
  if ((status != 0)); then
    rm -f "$report"
    echo "failed ($status): $*" >&2
    tail -3 "$out.err" "$out" >&2
    return 1
  fi
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$report"
  rm -f "$report"
}

# summary LABEL VALUES...: the least, median and largest of the values.
summary() {
  local label="$1"
  shift
  printf '%s\n' "$@" | sort -g | awk -v label="$label" '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%s: min %.3f  median %.3f  max %.3f\n", label, v[1], m, v[NR] }'
}

# ratios TOPS BOTTOMS: the ratio of each pair, the lists given as one text each.
ratios() {
  awk -v tops="$1" -v bottoms="$2" 'BEGIN {
    n = split(tops, t, " "); split(bottoms, b, " ")
    for (i = 1; i <= n; i++) printf "%.4f\n", (b[i] > 0 ? t[i] / b[i] : 0)
  }'
}

# ratio_summary LABEL TOPS BOTTOMS: the least, median and largest ratio of the pairs.
ratio_summary() {
  # shellcheck disable=SC2046  # one ratio a word
  summary "$1" $(ratios "$2" "$3")
}

# The real python3 interpreter behind whatever `python3` on PATH is, asked once.
real_python() {
  local found
  found="$(python3 -c 'import sys; print(sys.executable)')" || return 1
  [[ -x "$found" ]] || { echo "python3 names no interpreter: $found" >&2; return 1; }
  realpath "$found"
}

# The best of BENCH_PAIRS (default 5) wall times of a command that only starts and ends: what
# each run of a side pays before it does any work.
start_up_cost() {
  local best_time="" start
  for ((k = 1; k <= $(pairs); k++)); do
    start=$(now)
    "$@" > /dev/null 2>&1 || true
    best_time=$(best "$(elapsed "$start")" "$best_time")
  done
  echo "$best_time"
}

# Peak resident memory in KiB of one run of a command, its output discarded.
peak_kib() {
  local report
  report="$(mktemp)"
  /usr/bin/time -f '%M' -o "$report" "$@" > /dev/null
  cat "$report"
  rm -f "$report"
}

# The load of the machine as uptime tells it, so that a figure can be read with it.
machine_load() { echo "machine: $(nproc) cores,$(uptime | sed 's/.*,\( *load\)/\1/')"; }
