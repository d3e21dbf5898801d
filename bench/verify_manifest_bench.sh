#!/usr/bin/env bash
# verify_files of a large manifest through zarn-invoke, on a complete folder of empty files,
# against python3's json module parsing the same arguments (in the interpreter, found once through
# python3 on PATH, so without its start-up):
#   bench/verify_manifest_bench.sh ZARN-INVOKE [ENTRIES]
# The arguments are the written form download_manifest replies, as the front end hands them on.
# Prints both times (best of BENCH_RUNS, default 3), their ratio, each side's start-up cost and the
# launcher's peak memory.
# BENCH_DIR picks the scratch folder (default: a new one under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
python="$(real_python)"
entries="${2:-100000}"
runs="${BENCH_RUNS:-3}"
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-manifest-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
game="$scratch/game"
mkdir -p "$game"

echo "generating $entries empty files and their manifest"
"$python" - "$game" "$entries" "$scratch/args.json" <<'EOF'
import json, os, sys
game, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
empty_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709"
files = []
for i in range(count):
    folder = f"Data/Pack{i // 1000:03d}"
    if i % 1000 == 0:
        os.makedirs(os.path.join(game, folder), exist_ok=True)
    path = f"{folder}/File-{i:06d}.img"
    open(os.path.join(game, path), "wb").close()
    files.append({"path": path, "size": 0, "sha1": empty_sha1, "required": True,
                  "optional": False, "split_parts": None, "verify_mode": None})
with open(out, "w", encoding="utf-8") as f:
    json.dump({"gamePath": game, "manifest": {"version": "bench", "files": files}}, f,
              separators=(",", ":"))
EOF

python_parse=$("$python" - "$scratch/args.json" "$runs" <<'EOF'
import json, sys, time
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    json.loads(text)
    t = time.perf_counter() - start
    best = t if best is None or t < best else best
print(f"{best:.6f}")
EOF
)

best_zarn=""
for ((i = 1; i <= runs; i++)); do
  start=$(now)
  "$invoke" verify_files "@$scratch/args.json" > "$scratch/verify.out"
  best_zarn=$(best "$(elapsed "$start")" "$best_zarn")
  [[ "$(tail -1 "$scratch/verify.out")" == "[]" ]] || { echo "verify_files did not accept the folder"; exit 1; }
done

peak_kib() {  # peak resident memory of one verify_files run
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v -o "$scratch/time" "$invoke" verify_files "@$scratch/args.json" > /dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time"
  else
    "$python" - "$invoke" "$scratch/args.json" <<'EOF'
import resource, subprocess, sys
subprocess.run([sys.argv[1], "verify_files", "@" + sys.argv[2]], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
EOF
  fi
}

python_start=$(start_up_cost "$python" -c pass)
invoke_start=$(start_up_cost "$invoke" --help)

awk -v n="$entries" -v bytes="$(stat -c %s "$scratch/args.json")" -v p="$python_parse" -v z="$best_zarn" \
    -v ps="$python_start" -v zs="$invoke_start" -v py="$python" 'BEGIN {
  printf "manifest: %d entries, %.1f MiB of arguments, %d runs (best of each)\n", n, bytes / 1048576, '"$runs"'
  printf "python3 json.loads:        %.3f s  (%s)\n", p, py
  printf "verify_files (whole call): %.3f s\n", z
  printf "time ratio (verify_files / python3 parse): %.2f\n", z / p
  printf "start-up: python3 %.3f s (not in its time), zarn-invoke %.3f s (in its time)\n", ps, zs
}'
echo "peak memory of verify_files: $(peak_kib) KiB"
