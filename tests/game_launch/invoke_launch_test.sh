#!/usr/bin/env bash
# Starts fake game clients through zarn-invoke and the real launch path.
set -euo pipefail
invoke="$1"
client="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
failures=0
check() { if ! eval "$1"; then echo "FAILED: $2"; failures=$((failures + 1)); fi; }

wait_for() {
  for _ in $(seq 1 500); do [[ -e "$1" ]] && return 0; sleep 0.01; done
  return 1
}

# A folder name with an apostrophe, typographic quotes and brackets.
game="$work/Zarn's ‘game’ [1]"
mkdir -p "$game"
cp "$client" "$game/ZarnClient.exe"
printf 'exit=0\n' >"$game/fake_client_plan.txt"
args="$(python3 -c 'import json,sys; print(json.dumps({"gamePath": sys.argv[1]}))' "$game")"
reply="$(ZARN_TRANSPORT_MODE=quic ZARN_PROTECTED_ENDPOINT=127.0.0.1:9 "$invoke" launch_game "$args" | tail -n 1)"
check '[[ "$reply" == null ]]' "new client launch replies null, got $reply"
check 'wait_for "$game/fake_client_record.txt"' "the new client ran"
record="$(cat "$game/fake_client_record.txt" 2>/dev/null || true)"
check 'grep -qxF "cwd=$game" <<<"$record"' "the client runs in the game folder"
check '! grep -q "ZARN_TRANSPORT_MODE\|ZARN_PROTECTED_ENDPOINT" <<<"$record"' "withheld variables reach the client"
check '[[ "$(head -c 14 "$game/zarn_launch.dat")" == "zarn-launch 1 " ]]' "launch file text"
check '[[ "$(tail -c 1 "$game/zarn_launch.dat" | od -An -c | tr -d " ")" != "\\n" ]]' "launch file has no line end"

# The classic client: a stale launch file is removed.
classic="$work/classic"
mkdir -p "$classic"
cp "$client" "$classic/Zarn.exe"
printf 'stale' >"$classic/zarn_launch.dat"
reply="$("$invoke" launch_game "{\"gamePath\":\"$classic\"}" | tail -n 1)"
check '[[ "$reply" == null ]]' "classic launch replies null, got $reply"
check 'wait_for "$classic/fake_client_record.txt"' "the classic client ran"
check '[[ ! -e "$classic/zarn_launch.dat" ]]' "classic client leaves no launch file"

# A client as downloads leave it, without execute permission: its owner may run it.
fresh="$work/fresh"
mkdir -p "$fresh"
install -m 0644 "$client" "$fresh/ZarnClient.exe"
reply="$("$invoke" launch_game "{\"gamePath\":\"$fresh\"}" | tail -n 1)"
check '[[ "$reply" == null ]]' "a client without execute permission launches, got $reply"
check 'wait_for "$fresh/fake_client_record.txt"' "the client without execute permission ran"
check '[[ -x "$fresh/ZarnClient.exe" ]]' "the client may be run by its owner"

# No client: the error names the file and nothing is written.
empty="$work/empty"
mkdir -p "$empty"
set +e
reply="$("$invoke" launch_game_with_login "{\"gamePath\":\"$empty\",\"username\":\"u\",\"password\":\"p\",\"remember\":true}")"
code=$?
set -e
check '[[ $code -eq 1 && "$reply" == "Game executable not found: ZarnClient.exe" ]]' "missing client: $code $reply"
check '[[ -z "$(ls -A "$empty")" ]]' "missing client touches no file"

exit "$failures"
