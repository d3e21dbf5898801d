#!/usr/bin/env bash
# The stand-in as a program: zarn-invoke is pointed at it and trusts its CA through its options.
set -u
standin="$1"
invoke="$2"
dir="$(mktemp -d)"
"$standin" --ca-out "$dir/ca.pem" >"$dir/out" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [[ -s "$dir/out" ]] && break
  sleep 0.1
done
read -r word root <"$dir/out"
[[ "${word:-}" == "site-root" ]] || { echo "the stand-in did not start"; exit 1; }
web=(--web-root "$root" --ca-file "$dir/ca.pem")
out="$("$invoke" "${web[@]}" get_server_status)"
[[ $? -eq 0 && "$out" == '{"online":true,"playerCount":42}' ]] || { echo "get_server_status: $out"; exit 1; }
out="$("$invoke" "${web[@]}" api_get_character_fm_shop '{"characterId":-3}')"
expected='{"characterId":-3,"characterName":"Rowan","items":[{"itemId":4000000,"price":1200,"quantity":3}]}'
[[ $? -eq 0 && "$out" == "$expected" ]] || { echo "api_get_character_fm_shop: $out"; exit 1; }
kill "$pid" && wait "$pid"
rc=$?
[[ $rc -eq 0 ]] || { echo "the stand-in ended with $rc"; exit 1; }
echo ok
