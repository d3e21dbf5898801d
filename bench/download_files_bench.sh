#!/usr/bin/env bash
# download_files through zarn-invoke against curl fetching the same objects in one run, both
# from the stand-in mirror over TLS on loopback.
#   bench/download_files_bench.sh ZARN-INVOKE ZARN-MIRROR [MIB]
# Half of the bytes are 3 large files, half many small ones (256 KiB). The sides run in turns for
# BENCH_PAIRS (default 5) rounds; prints each side's median time, the least, median and largest
# of the rounds' ratios, aria2c's when it is installed, the launcher's peak memory for the
# whole set and for a set 4 times larger (flat memory keeps them close), the most progress
# events in any one second, and each side's start-up cost. BENCH_DIR picks the scratch folder
# (default: under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
mirror="$(realpath "$2")"
mib="${3:-512}"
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
  # The new mirror empties its output only once it runs; the last one's "ready" must not be read.
  rm -f "$scratch/mirror.out"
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

run_zarn() {  # prints wall and CPU seconds; leaves peak KiB in $scratch/zarn.mem
  rm -rf "$scratch/game" && mkdir -p "$scratch/game" && : > "$scratch/events.log"
  ZARN_INVOKE_EVENT_LOG="$scratch/events.log" timed "$scratch/zarn.out" \
    /usr/bin/time -f %M -o "$scratch/zarn.mem" "$invoke" --mirror "$base" --fallback-mirror "$base" \
    --ca-file "$scratch/ca.pem" download_files "@$scratch/args.json"
}

machine_load
echo "generating $mib MiB: 3 large files, the rest 256 KiB files"
rm -f "$scratch/aria2.txt"
publish "$mib" published
curl_wall="" zarn_wall="" aria_wall=""
for ((i = 1; i <= $(pairs); i++)); do
  rm -rf "$scratch/curl" && mkdir -p "$scratch/curl"
  read -r w _ < <(timed /dev/null curl -s --fail --cacert "$scratch/ca.pem" --create-dirs -K "$scratch/curl.cfg")
  curl_wall+="$w "
  read -r w _ < <(run_zarn)
  [[ -n "$w" ]] || { tail -1 "$scratch/zarn.out"; exit 1; }
  zarn_wall+="$w "
  if command -v aria2c > /dev/null; then
    rm -rf "$scratch/aria2" && mkdir -p "$scratch/aria2"
    read -r w _ < <(timed /dev/null aria2c -q -j 1 --ca-certificate="$scratch/ca.pem" -d "$scratch/aria2" -i "$scratch/aria2.txt")
    aria_wall+="$w "
  fi
done
mem_small=$(cat "$scratch/zarn.mem")
events=$(wc -l < "$scratch/events.log")
peak_events=$(awk '{ n[int($1 / 1000)]++ } END { m = 0; for (s in n) if (n[s] > m) m = n[s]; print m }' "$scratch/events.log")

echo "bytes: $bytes ($((bytes / 1048576)) MiB), $(pairs) rounds in turns"
# shellcheck disable=SC2086  # one figure a word
{
  summary "curl s          " $curl_wall
  summary "download_files s" $zarn_wall
  [[ -n "$aria_wall" ]] && summary "aria2c -j1 s    " $aria_wall
}
ratio_summary "time, download_files / curl" "$zarn_wall" "$curl_wall"
[[ -n "$aria_wall" ]] && ratio_summary "time, download_files / aria2c -j1" "$zarn_wall" "$aria_wall"
awk -v m="$mem_small" -v e="$events" -v p="$peak_events" 'BEGIN {
  printf "launcher peak memory: %.1f MiB\n", m / 1024
  printf "progress events of the last run: %d, at most %d in one second\n", e, p
}'
echo "start-up: curl $(start_up_cost curl --version) s, zarn-invoke $(start_up_cost "$invoke" --help) s"

big=$((mib * 4))
echo "again with $big MiB for the memory figure"
publish "$big" published-big
run_zarn > /dev/null
awk -v m="$(cat "$scratch/zarn.mem")" 'BEGIN { printf "launcher peak memory, 4x the bytes: %.1f MiB\n", m / 1024 }'
machine_load
