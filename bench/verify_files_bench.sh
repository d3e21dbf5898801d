#!/usr/bin/env bash
# verify_files through zarn-invoke against sha1sum over the same files, warm cache.
#   bench/verify_files_bench.sh ZARN-INVOKE [GIB] [TINY-FILES]
# Two folders: GIB (default 3) in 32 large files, and TINY-FILES (default 100000) files of 64
# bytes. Each folder is checked in BENCH_PAIRS (default 5) rounds; a round runs verify_files,
# one `sha1sum -c`, the same sums split over a sha1sum per core (`xargs -P$(nproc)`), and for
# the large files the SHA-1 limit of every core (`openssl speed -evp sha1 -multi $(nproc)`:
# the time the folder's bytes take at that rate). Prints each side's wall-clock and CPU seconds
# (median of the rounds), the least, median and largest of the rounds' ratios, the launcher's
# peak memory for each folder and each side's start-up cost.
# BENCH_DIR picks the scratch folder (default: a new one under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
gib="${2:-3}"
tiny_count="${3:-100000}"
cores=$(nproc)
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-verify-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# make_folder NAME COUNT SIZE: COUNT files of SIZE random bytes, their sums and the arguments.
make_folder() {
  local name="$1" count="$2" size="$3"
  local game="$scratch/$name"
  mkdir -p "$game/data"
  head -c $((count * size)) /dev/urandom | split -b "$size" -d -a 6 - "$game/data/file-"
  # The sums come from sha1sum itself, which also warms the page cache.
  (cd "$game" && find . -type f -printf '%P\0' | sort -z | xargs -0 sha1sum) > "$scratch/$name.sums"
  awk -v game="$game" -v size="$size" '
    BEGIN { printf "{\"gamePath\":\"%s\",\"manifest\":{\"version\":\"bench\",\"files\":[", game }
    { printf "%s{\"path\":\"%s\",\"size\":%s,\"sha1\":\"%s\",\"required\":true}", (NR > 1 ? "," : ""), $2, size, $1 }
    END { printf "]}}" }
  ' "$scratch/$name.sums" > "$scratch/$name.json"
  # Each parallel sha1sum takes an equal share of the files.
  (cd "$game" && find . -type f -printf '%P\0' | sort -z) > "$scratch/$name.list"
}

# The seconds every core at OpenSSL's SHA-1 rate takes for BYTES.
sha1_limit() {
  local rate
  rate=$(openssl speed -evp sha1 -multi "$cores" -bytes 1048576 -seconds 1 2> /dev/null |
    awk '/^sha1 / { v = $NF; sub(/k$/, "", v); print v * 1000 }')
  awk -v b="$1" -v r="$rate" 'BEGIN { printf "%.3f 0\n", b / r }'
}

# per_file SECONDS COUNT: each of the seconds as microseconds a file.
per_file() { awk -v s="$1" -v n="$2" 'BEGIN { k = split(s, a, " "); for (i = 1; i <= k; i++) printf "%.2f\n", a[i] / n * 1e6 }'; }

# bench_folder NAME COUNT SIZE WITH-LIMIT
bench_folder() {
  local name="$1" count="$2" size="$3" with_limit="$4"
  local game="$scratch/$name" share=$(((count + cores - 1) / cores))
  local zarn_wall="" zarn_cpu="" one_wall="" one_cpu="" par_wall="" par_cpu="" limit=""
  local w c
  echo "generating $name: $count files of $size bytes"
  make_folder "$name" "$count" "$size"
  for ((i = 1; i <= $(pairs); i++)); do
    read -r w c < <(timed "$scratch/verify.out" "$invoke" verify_files "@$scratch/$name.json")
    [[ "$(tail -1 "$scratch/verify.out")" == "[]" ]] || { echo "verify_files did not accept the folder"; exit 1; }
    zarn_wall+="$w " zarn_cpu+="$c "
    read -r w c < <(cd "$game" && timed /dev/null sha1sum --quiet -c "$scratch/$name.sums")
    one_wall+="$w " one_cpu+="$c "
    read -r w c < <(cd "$game" && timed /dev/null xargs -0 -P"$cores" -n"$share" sha1sum < "$scratch/$name.list")
    par_wall+="$w " par_cpu+="$c "
    if [[ $with_limit == yes ]]; then
      read -r w c < <(sha1_limit $((count * size)))
      limit+="$w "
    fi
  done
  echo "$name: $count files, $((count * size / 1048576)) MiB, $(pairs) rounds"
  # shellcheck disable=SC2086  # one figure a word
  {
    summary "  verify_files wall s      " $zarn_wall
    summary "  verify_files CPU s       " $zarn_cpu
    summary "  sha1sum -c wall s        " $one_wall
    summary "  sha1sum -c CPU s         " $one_cpu
    summary "  sha1sum -P$cores wall s       " $par_wall
    summary "  sha1sum -P$cores CPU s        " $par_cpu
    [[ $with_limit == yes ]] && summary "  SHA-1 limit ($cores cores) s  " $limit
  }
  ratio_summary "  wall, verify_files / sha1sum -c" "$zarn_wall" "$one_wall"
  ratio_summary "  wall, verify_files / sha1sum -P$cores" "$zarn_wall" "$par_wall"
  [[ $with_limit == yes ]] && ratio_summary "  wall, verify_files / SHA-1 limit" "$zarn_wall" "$limit"
  ratio_summary "  CPU,  verify_files / sha1sum -c" "$zarn_cpu" "$one_cpu"
  # shellcheck disable=SC2046  # one figure a word
  summary "  CPU per file us, verify_files" $(per_file "$zarn_cpu" "$count")
  # shellcheck disable=SC2046
  summary "  CPU per file us, sha1sum -c  " $(per_file "$one_cpu" "$count")
  echo "  peak memory of verify_files: $(peak_kib "$invoke" verify_files "@$scratch/$name.json") KiB"
  rm -rf "$game"
}

machine_load
large_bytes=$(awk -v g="$gib" 'BEGIN { printf "%.0f", g * 1024 * 1024 * 1024 / 32 }')
bench_folder large 32 "$large_bytes" yes
bench_folder tiny "$tiny_count" 64 no
echo "start-up: sha1sum $(start_up_cost sha1sum /dev/null) s, zarn-invoke $(start_up_cost "$invoke" --help) s"
machine_load
