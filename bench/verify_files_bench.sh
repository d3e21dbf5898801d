#!/usr/bin/env bash
# verify_files through zarn-invoke against sha1sum over the same files, warm cache.
#   bench/verify_files_bench.sh ZARN-INVOKE [GIB]
# Half of the folder is a few large files, half many small ones (256 KiB). Prints both
# throughputs, their ratio, each side's start-up cost and the launcher's peak memory for the whole folder and for the
# large files alone. BENCH_DIR picks the scratch folder (default: a new one under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
gib="${2:-3}"
runs="${BENCH_RUNS:-3}"
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-verify-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
game="$scratch/game"
mkdir -p "$game/data"

total=$(awk -v g="$gib" 'BEGIN { printf "%.0f", g * 1024 * 1024 * 1024 }')
large_total=$((total / 2))
large_size=$((large_total / 3 > 0 ? large_total / 3 : 1))
small_size=$((256 * 1024))
small_count=$(((total - large_total) / small_size))
((small_count > 0)) || small_count=1

echo "generating $gib GiB: 3 files of $large_size bytes, $small_count files of $small_size bytes"
head -c $((large_size * 3)) /dev/urandom | split -b "$large_size" -d -a 3 - "$game/Large-"
head -c $((small_size * small_count)) /dev/urandom | split -b "$small_size" -d -a 6 - "$game/data/small-"

# The manifest comes from sha1sum itself, which also warms the page cache.
(cd "$game" && find . -type f -printf '%P\0' | sort -z | xargs -0 sha1sum) > "$scratch/sums"
(cd "$game" && find . -type f -printf '%P %s\n') > "$scratch/sizes"
make_args() {  # $1: a grep pattern over paths, $2: output file
  awk -v game="$game" -v pattern="$1" '
    NR == FNR { size[$1] = $2; next }
    $2 ~ pattern { entries = entries sep sprintf("{\"path\":\"%s\",\"size\":%s,\"sha1\":\"%s\",\"required\":true}", $2, size[$2], $1); sep = "," }
    END { printf "{\"gamePath\":\"%s\",\"manifest\":{\"version\":\"bench\",\"files\":[%s]}}", game, entries }
  ' "$scratch/sizes" "$scratch/sums" > "$2"
}
make_args '.' "$scratch/all.json"
make_args '^Large-' "$scratch/large.json"
bytes=$(awk '{ s += $2 } END { print s }' "$scratch/sizes")

best_sha1sum=""
best_zarn=""
for ((i = 1; i <= runs; i++)); do
  start=$(now)
  (cd "$game" && find . -type f -printf '%P\0' | sort -z | xargs -0 sha1sum > /dev/null)
  best_sha1sum=$(best "$(elapsed "$start")" "$best_sha1sum")

  start=$(now)
  "$invoke" verify_files "@$scratch/all.json" > "$scratch/verify.out"
  best_zarn=$(best "$(elapsed "$start")" "$best_zarn")
  [[ "$(tail -1 "$scratch/verify.out")" == "[]" ]] || { echo "verify_files did not accept the folder"; exit 1; }
done

peak_kib() {  # peak resident memory of one verify_files run
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f '%M' -o "$scratch/rss" "$invoke" verify_files "@$1" > /dev/null
    cat "$scratch/rss"
  else
    echo "n/a"
  fi
}
sha1sum_start=$(start_up_cost sha1sum /dev/null)
invoke_start=$(start_up_cost "$invoke" --help)
awk -v bytes="$bytes" -v s="$best_sha1sum" -v z="$best_zarn" -v ss="$sha1sum_start" -v zs="$invoke_start" 'BEGIN {
  mib = bytes / 1048576
  printf "folder: %.0f MiB in %d runs (best of each)\n", mib, '"$runs"'
  printf "sha1sum:      %.3f s  %.0f MiB/s\n", s, mib / s
  printf "verify_files: %.3f s  %.0f MiB/s\n", z, mib / z
  printf "throughput ratio (verify_files / sha1sum): %.2f\n", s / z
  printf "start-up: sha1sum %.3f s, zarn-invoke %.3f s\n", ss, zs
}'
echo "peak memory, whole folder: $(peak_kib "$scratch/all.json") KiB"
echo "peak memory, large files alone: $(peak_kib "$scratch/large.json") KiB"
