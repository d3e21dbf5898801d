#!/usr/bin/env bash
# zarn-invoke prints the argument error of a call without its required key and exits 1.
set -u
invoke="$1"
out="$("$invoke" launch_game '{}')"
rc=$?
expected='invalid args `gamePath` for command `launch_game`: command launch_game missing required key gamePath'
[[ $rc -eq 1 ]] || { echo "exit code $rc, expected 1"; exit 1; }
[[ "$out" == "$expected" ]] || { echo "printed: $out"; exit 1; }
out="$("$invoke" --label settings launch_game '{"gamePath":"x"}')"
[[ $? -eq 1 && "$out" == "Native launcher commands are unavailable in this window" ]] || { echo "label: $out"; exit 1; }
out="$("$invoke" no_such_command '{}')"
[[ $? -eq 1 && "$out" == "Command no_such_command not found" ]] || { echo "unknown: $out"; exit 1; }
echo ok
