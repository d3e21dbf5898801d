#!/usr/bin/env bash
# verify_files of a large manifest through zarn-invoke, on a complete folder of empty files,
# against python3's json module parsing the same arguments:
#   bench/verify_manifest_bench.sh ZARN-INVOKE [ENTRIES]
# The arguments are the written form download_manifest replies, as the front end hands them on.
# Prints both times (best of BENCH_RUNS, default 3), their ratio and the launcher's peak memory.
# BENCH_DIR picks the scratch folder (default: a new one under /var/tmp).
set -euo pipefail
invoke="$(realpath "$1")"
entries="${2:-100000}"
runs="${BENCH_RUNS:-3}"
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-manifest-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
game="$scratch/game"
mkdir -p "$game"

echo "generating $entries empty files and their manifest"
python3 - "$game" "$entries" "$scratch/args.json" <<'EOF'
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

python_parse=$(python3 - "$scratch/args.json" "$runs" <<'EOF'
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

now() { date +%s.%N; }
best_zarn=""
for ((i = 1; i <= runs; i++)); do
  start=$(now)
  "$invoke" verify_files "@$scratch/args.json" > "$scratch/verify.out"
  t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  best_zarn=$(awk -v t="$t" -v b="$best_zarn" 'BEGIN { print (b == "" || t < b) ? t : b }')
  [[ "$(tail -1 "$scratch/verify.out")" == "[]" ]] || { echo "verify_files did not accept the folder"; exit 1; }
done

peak_kib() {  # peak resident memory of one verify_files run
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v -o "$scratch/time" "$invoke" verify_files "@$scratch/args.json" > /dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time"
  else
    python3 - "$invoke" "$scratch/args.json" <<'EOF'
import resource, subprocess, sys
subprocess.run([sys.argv[1], "verify_files", "@" + sys.argv[2]], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
EOF
  fi
}

awk -v n="$entries" -v bytes="$(stat -c %s "$scratch/args.json")" -v p="$python_parse" -v z="$best_zarn" 'BEGIN {
  printf "manifest: %d entries, %.1f MiB of arguments, %d runs (best of each)\n", n, bytes / 1048576, '"$runs"'
  printf "python3 json.loads:        %.3f s\n", p
  printf "verify_files (whole call): %.3f s\n", z
  printf "time ratio (verify_files / python3 parse): %.2f\n", z / p
}'
echo "peak memory of verify_files: $(peak_kib) KiB"
