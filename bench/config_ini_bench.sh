#!/usr/bin/env bash
# Reading and rewriting a large config.ini through zarn-invoke (load_config, then save_config
# with what it read), against python3's configparser reading the same file (the interpreter
# itself, found once through python3 on PATH):
#   bench/config_ini_bench.sh ZARN-INVOKE [KIB]
# The file is the launcher's own default text followed by sections of settings the launcher
# does not own, comments and blank lines, KIB in all (default 1024). Each side runs as a user
# starts it, a new process per run, the three in turns for BENCH_PAIRS (default 5) rounds;
# prints each side's median and the least, median and largest of the rounds' ratios, and each
# side's start-up cost.
# BENCH_DIR picks the scratch folder (default: a new one under /var/tmp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
invoke="$(realpath "$1")"
python="$(real_python)"
kib="${2:-1024}"
scratch="$(mktemp -d "${BENCH_DIR:-/var/tmp}/zarn-config-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
game="$scratch/game"
mkdir -p "$game"

# The default text comes from the launcher itself: a save into a folder without config.ini.
printf '{"gamePath":"%s"}' "$game" > "$scratch/path.json"
"$invoke" load_config "@$scratch/path.json" | tail -1 > "$scratch/config.json"
"$python" -c '
import json, sys
game, config, out = sys.argv[1:4]
with open(config, encoding="utf-8") as f:
    value = json.load(f)
with open(out, "w", encoding="utf-8") as f:
    json.dump({"gamePath": game, "config": value}, f)
' "$game" "$scratch/config.json" "$scratch/save.json"
"$invoke" save_config "@$scratch/save.json" > /dev/null
"$python" -c '
import sys
path, size = sys.argv[1], int(sys.argv[2]) * 1024
with open(path, "rb") as f:
    blocks = [f.read().rstrip(b"\n") + b"\n"]
total, section = len(blocks[0]), 0
while total < size:
    lines = [b"", b"[MapRendering%05d]" % section, b";settings the launcher does not own"]
    lines += [b"Option%02d = value %d of section %d" % (k, k, section) for k in range(12)]
    lines += [b"", b"; a comment between settings", b"Path=C:\\Games\\Zarn\\data\\%d" % section]
    block = b"\n".join(lines) + b"\n"
    blocks.append(block)
    total += len(block)
    section += 1
with open(path, "wb") as f:
    f.write(b"".join(blocks)[:size].rsplit(b"\n", 1)[0] + b"\n")
' "$game/config.ini" "$kib"
bytes=$(stat -c %s "$game/config.ini")
cp "$game/config.ini" "$scratch/written.ini"

python_read() {
  "$python" -c '
import configparser, sys
parser = configparser.ConfigParser(interpolation=None, strict=False)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
' "$game/config.ini"
}

machine_load
python_wall="" load_wall="" save_wall=""
for ((i = 1; i <= $(pairs); i++)); do
  read -r w _ < <(timed /dev/null python_read)
  python_wall+="$w "
  read -r w _ < <(timed "$scratch/load.out" "$invoke" load_config "@$scratch/path.json")
  grep -q '"width"' <(tail -1 "$scratch/load.out") || { echo "load_config did not read the file"; exit 1; }
  load_wall+="$w "
  read -r w _ < <(timed "$scratch/save.out" "$invoke" save_config "@$scratch/save.json")
  save_wall+="$w "
done
# Writing back the values it read leaves every byte as it was.
cmp -s "$game/config.ini" "$scratch/written.ini" || { echo "save_config changed the file"; exit 1; }

echo "config.ini: $((bytes / 1024)) KiB, $(pairs) rounds of the three in turns"
# shellcheck disable=SC2086  # one figure a word
{
  summary "python3 configparser read s     " $python_wall
  summary "load_config (read) s            " $load_wall
  summary "save_config (read and rewrite) s" $save_wall
}
ratio_summary "time, load_config / python3 read" "$load_wall" "$python_wall"
ratio_summary "time, save_config / python3 read" "$save_wall" "$python_wall"
echo "start-up of each run: python3 $(start_up_cost "$python" -c pass) s ($python), zarn-invoke $(start_up_cost "$invoke" --help) s"
machine_load
