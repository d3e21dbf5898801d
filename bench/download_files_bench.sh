#!/usr/bin/env bash
# download_files through zarn-invoke against curl fetching the same objects in one run, both
# from the stand-in mirror over TLS on loopback.
#   bench/download_files_bench.sh ZARN-INVOKE ZARN-MIRROR [MIB]
# Half of the bytes are 3 large files, half many small ones (256 KiB). Prints both
# throughputs, their ratio, aria2c's when it is installed, the launcher's peak memory for the
# whole set and for a set 4 times larger (flat memory keeps them close), and the most progress
# events in any one second, and each side's start-up cost. BENCH_DIR picks the scratch folder (default: under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
mirror="$(realpath "$2")"
mib="${3:-512}"
runs="${BENCH_RUNS:-3}"
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-download-bench-XXXXXX")"
mirror_pid=""
cleanup() {
  [[ -n "$mirror_pid" ]] && kill "$mirror_pid" 2>/dev/null && wait "$mirror_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Publishes MIB mebibytes from a fresh folder; sets base, ca, args, bytes, urls.
publish() {
  local size_mib="$1" name="$2"
  local pub="$scratch/$name"
  rm -rf "$pub" && mkdir -p "$pub/data"
  local total=$((size_mib * 1024 * 1024))
  local large=$((total / 6 > 0 ? total / 6 : 1)) small=$((256 * 1024))
  local count=$(((total / 2) / small))
  ((count > 0)) || count=1
  head -c $((large * 3)) /dev/urandom | split -b "$large" -d -a 3 - "$pub/Large-"
  head -c $((small * count)) /dev/urandom | split -b "$small" -d -a 6 - "$pub/data/small-"
  if [[ -n "$mirror_pid" ]]; then kill "$mirror_pid"; wait "$mirror_pid" 2>/dev/null || true; fi
  "$mirror" --folder "$pub" --tls --ca-out "$scratch/ca.pem" --manifest-out "$scratch/manifest.json" \
    > "$scratch/mirror.out" &
  mirror_pid=$!
  # Publishing hashes every file first; a large set on a busy machine takes a while.
  for _ in $(seq 1 1200); do grep -q '^ready' "$scratch/mirror.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '^ready' "$scratch/mirror.out" || { echo "mirror did not start"; exit 1; }
  base="$(awk '/^base /{print $2}' "$scratch/mirror.out")"
  files="$(sed 's/^{"version":"[^"]*","files"://; s/}$//' "$scratch/manifest.json")"
  printf '{"gamePath":"%s","files":%s}' "$scratch/game" "$files" > "$scratch/args.json"
  bytes=$(find "$pub" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  # One curl run over every object, each to its own file.
  (cd "$pub" && find . -type f -printf '%P\n' | sort) | while read -r p; do
    sha=$(sha1sum "$pub/$p" | cut -c1-40)
    printf 'url = "%s/.objects/sha1/%s/%s"\noutput = "%s/curl/%s"\n' "$base" "$sha" "$p" "$scratch" "$p"
    printf '%s/.objects/sha1/%s/%s\n  out=%s\n' "$base" "$sha" "$p" "$p" >> "$scratch/aria2.txt"
  done > "$scratch/curl.cfg"
}

run_zarn() {  # prints seconds; leaves peak KiB in $scratch/zarn.mem
  rm -rf "$scratch/game" && mkdir -p "$scratch/game" && : > "$scratch/events.log"
  local start
  start=$(now)
  ZARN_INVOKE_EVENT_LOG="$scratch/events.log" \
    /usr/bin/time -f %M -o "$scratch/zarn.mem" "$invoke" --mirror "$base" --fallback-mirror "$base" \
    --ca-file "$scratch/ca.pem" download_files "@$scratch/args.json" \
    > "$scratch/zarn.out" || { tail -1 "$scratch/zarn.out"; exit 1; }
  elapsed "$start"
}

echo "generating $mib MiB: 3 large files, the rest 256 KiB files"
rm -f "$scratch/aria2.txt"
publish "$mib" published
best_curl="" best_zarn="" best_aria=""
for ((i = 1; i <= runs; i++)); do
  rm -rf "$scratch/curl" && mkdir -p "$scratch/curl"
  start=$(now)
  curl -s --fail --cacert "$scratch/ca.pem" --create-dirs -K "$scratch/curl.cfg"
  best_curl=$(best "$(elapsed "$start")" "$best_curl")
  best_zarn=$(best "$(run_zarn)" "$best_zarn")
  if command -v aria2c > /dev/null; then
    rm -rf "$scratch/aria2" && mkdir -p "$scratch/aria2"
    start=$(now)
    aria2c -q -j 1 --ca-certificate="$scratch/ca.pem" -d "$scratch/aria2" -i "$scratch/aria2.txt"
    best_aria=$(best "$(elapsed "$start")" "$best_aria")
  fi
done
mem_small=$(cat "$scratch/zarn.mem")
events=$(wc -l < "$scratch/events.log")
peak_events=$(awk '{ n[int($1 / 1000)]++ } END { m = 0; for (s in n) if (n[s] > m) m = n[s]; print m }' "$scratch/events.log")

curl_start=$(start_up_cost curl --version)
invoke_start=$(start_up_cost "$invoke" --help)

awk -v b="$bytes" -v c="$best_curl" -v z="$best_zarn" -v a="$best_aria" -v m="$mem_small" \
    -v e="$events" -v p="$peak_events" -v cs="$curl_start" -v zs="$invoke_start" 'BEGIN {
  mib = b / 1048576
  printf "bytes: %d (%.0f MiB)\n", b, mib
  printf "curl:          %.2f s  %.1f MiB/s\n", c, mib / c
  printf "download_files: %.2f s  %.1f MiB/s  (ratio to curl %.2f)\n", z, mib / z, c / z
  if (a != "") printf "aria2c -j1:    %.2f s  %.1f MiB/s\n", a, mib / a
  printf "launcher peak memory: %.1f MiB\n", m / 1024
  printf "progress events: %d in %.2f s, at most %d in one second\n", e, z, p
  printf "start-up: curl %.3f s, zarn-invoke %.3f s\n", cs, zs
}'

big=$((mib * 4))
echo "again with $big MiB for the memory figure"
publish "$big" published-big
run_zarn > /dev/null
awk -v m="$(cat "$scratch/zarn.mem")" 'BEGIN { printf "launcher peak memory, 4x the bytes: %.1f MiB\n", m / 1024 }'
