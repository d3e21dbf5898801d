#!/usr/bin/env bash
# A large manifest through zarn-invoke: download_manifest from a loopback HTTP server against
# curl fetching the same manifest.json, and verify_files of it on a complete folder of empty
# files against python3's json module parsing the same arguments (in the interpreter, found
# once through python3 on PATH, so without its start-up):
#   bench/verify_manifest_bench.sh ZARN-INVOKE [MB...]
# One manifest of each size (default 10 and 100 MB of manifest.json), in the written form that
# download_manifest replies and the front end hands on to verify_files. Each size runs
# BENCH_PAIRS (default 5) rounds of the sides in turns; prints each side's wall-clock seconds
# (median), the least, median and largest of the rounds' ratios, and the launcher's peak
# resident memory for each command beside the size of the manifest.
# BENCH_DIR picks the scratch folder (default: a new one under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
shift
sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(10 100)
python="$(real_python)"
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-manifest-bench-XXXXXX")"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# make_manifest MB: the game folder of empty files, manifest.json and the verify_files arguments.
make_manifest() {
  rm -rf "$scratch/game" "$scratch/site" && mkdir -p "$scratch/game" "$scratch/site"
  "$python" - "$scratch/game" "$1" "$scratch/site/manifest.json" "$scratch/args.json" <<'EOF'
import json, os, sys
game, mb, manifest_out, args_out = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
empty_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709"
files, size, i = [], 30, 0
while size < mb * 1000 * 1000:
    folder = f"Data/Pack{i // 1000:03d}"
    if i % 1000 == 0:
        os.makedirs(os.path.join(game, folder), exist_ok=True)
    path = f"{folder}/File-{i:06d}.img"
    open(os.path.join(game, path), "wb").close()
    entry = {"path": path, "size": 0, "sha1": empty_sha1, "required": True,
             "optional": False, "split_parts": None, "verify_mode": None}
    files.append(entry)
    size += len(json.dumps(entry, separators=(",", ":"))) + 1
    i += 1
manifest = {"version": "bench", "files": files}
with open(manifest_out, "w", encoding="utf-8") as f:
    json.dump(manifest, f, separators=(",", ":"))
with open(args_out, "w", encoding="utf-8") as f:
    json.dump({"gamePath": game, "manifest": manifest}, f, separators=(",", ":"))
EOF
}

# Starts the loopback server of the site folder; sets base.
serve_site() {
  "$python" -u -m http.server --bind 127.0.0.1 --directory "$scratch/site" 0 > "$scratch/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q 'port' "$scratch/server.out" 2> /dev/null && break; sleep 0.1; done
  local port
  port="$(grep -o 'port [0-9]*' "$scratch/server.out" | awk '{ print $2 }')"
  [[ -n "$port" ]] || { echo "the loopback server did not start"; exit 1; }
  base="http://127.0.0.1:$port"
}

python_parse() {  # seconds of one json.loads of the arguments, in the interpreter
  "$python" - "$scratch/args.json" <<'EOF'
import json, sys, time
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
start = time.perf_counter()
json.loads(text)
print(f"{time.perf_counter() - start:.6f} 0")
EOF
}

machine_load
for mb in "${sizes[@]}"; do
  echo "generating a manifest of $mb MB and its folder of empty files"
  make_manifest "$mb"
  serve_site
  manifest_bytes=$(stat -c %s "$scratch/site/manifest.json")
  entries=$(grep -o '"path"' "$scratch/site/manifest.json" | wc -l)
  mirror=(--mirror "$base" --fallback-mirror "$base")
  curl_wall="" fetch_wall="" python_wall="" verify_wall=""
  for ((i = 1; i <= $(pairs); i++)); do
    read -r w _ < <(timed "$scratch/curl.out" curl -s --fail "$base/manifest.json")
    curl_wall+="$w "
    read -r w _ < <(timed "$scratch/fetch.out" "$invoke" "${mirror[@]}" download_manifest)
    [[ "$(tail -1 "$scratch/fetch.out" | head -c 18)" == '{"version":"bench"' ]] ||
      { echo "download_manifest did not reply the manifest"; exit 1; }
    fetch_wall+="$w "
    read -r w _ < <(python_parse)
    python_wall+="$w "
    read -r w _ < <(timed "$scratch/verify.out" "$invoke" verify_files "@$scratch/args.json")
    [[ "$(tail -1 "$scratch/verify.out")" == "[]" ]] || { echo "verify_files did not accept the folder"; exit 1; }
    verify_wall+="$w "
  done
  fetch_kib=$(peak_kib "$invoke" "${mirror[@]}" download_manifest)
  verify_kib=$(peak_kib "$invoke" verify_files "@$scratch/args.json")
  kill "$server_pid" && wait "$server_pid" 2> /dev/null || true
  server_pid=""
  echo "manifest: $entries entries, $(awk -v b="$manifest_bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB, $(pairs) rounds"
  # shellcheck disable=SC2086  # one figure a word
  {
    summary "  curl fetch wall s        " $curl_wall
    summary "  download_manifest wall s " $fetch_wall
    summary "  python3 json.loads s     " $python_wall
    summary "  verify_files wall s      " $verify_wall
  }
  ratio_summary "  download_manifest / curl fetch" "$fetch_wall" "$curl_wall"
  ratio_summary "  verify_files (whole call) / python3 parse" "$verify_wall" "$python_wall"
  awk -v b="$manifest_bytes" -v f="$fetch_kib" -v v="$verify_kib" 'BEGIN {
    printf "  peak memory: download_manifest %.1f MiB (%.2f times the manifest), verify_files %.1f MiB (%.2f times)\n",
      f / 1024, f * 1024 / b, v / 1024, v * 1024 / b }'
done
echo "start-up: python3 $(start_up_cost "$python" -c pass) s (not in its time), zarn-invoke $(start_up_cost "$invoke" --help) s (in its time)"
machine_load
