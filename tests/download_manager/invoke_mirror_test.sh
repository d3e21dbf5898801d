#!/usr/bin/env bash
# download_manifest and verify_files through zarn-invoke against zarn-mirror over TLS.
set -u
invoke="$1"
mirror="$2"
work="$(mktemp -d)"
mirror_pid=""
cleanup() {
  [[ -n "$mirror_pid" ]] && kill "$mirror_pid" 2>/dev/null && wait "$mirror_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/published/data" "$work/game/data"
printf 'skill data' > "$work/published/data/Skill.wz"
printf 'base' > "$work/published/Base.wz"
"$mirror" --folder "$work/published" --tls --version 1.0.7 --ca-out "$work/ca.pem" > "$work/mirror.out" &
mirror_pid=$!
for _ in $(seq 1 100); do grep -q '^ready' "$work/mirror.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/mirror.out" || fail "mirror did not start"
base="$(awk '/^base /{print $2}' "$work/mirror.out")"

mirrors=(--mirror "$base" --fallback-mirror "$base")
trusted=("${mirrors[@]}" --ca-file "$work/ca.pem")
"$invoke" "${trusted[@]}" download_manifest > "$work/manifest.json" || fail "download_manifest: $(cat "$work/manifest.json")"
grep -q '"version":"1.0.7"' "$work/manifest.json" || fail "manifest: $(cat "$work/manifest.json")"

# One file right, one missing, an obsolete file at the top: the reply lists the missing one.
cp "$work/published/Base.wz" "$work/game/Base.wz"
printf 'old' > "$work/game/Obsolete.dll"
printf '{"gamePath":"%s","manifest":%s}' "$work/game" "$(cat "$work/manifest.json")" > "$work/args.json"
"$invoke" "${trusted[@]}" verify_files "@$work/args.json" > "$work/verify.out" || fail "verify_files: $(tail -1 "$work/verify.out")"
reply="$(tail -1 "$work/verify.out")"
[[ "$reply" == '[{"path":"data/Skill.wz","size":10,'* ]] || fail "reply: $reply"
[[ ! -e "$work/game/Obsolete.dll" ]] || fail "obsolete file kept"
grep -q '^Hash OK for: Base.wz$' "$work/verify.out" || fail "no hash line"

# download_files fetches what verify_files listed, a damaged copy included; then nothing is listed.
printf 'damaged' > "$work/game/Base.wz"
"$invoke" "${trusted[@]}" verify_files "@$work/args.json" > "$work/verify.out" || fail "verify_files: $(tail -1 "$work/verify.out")"
printf '{"gamePath":"%s","files":%s}' "$work/game" "$(tail -1 "$work/verify.out")" > "$work/download.json"
"$invoke" "${trusted[@]}" download_files "@$work/download.json" > "$work/download.out" || fail "download_files: $(tail -1 "$work/download.out")"
[[ "$(tail -1 "$work/download.out")" == "null" ]] || fail "download reply: $(tail -1 "$work/download.out")"
cmp -s "$work/game/Base.wz" "$work/published/Base.wz" || fail "Base.wz not repaired"
cmp -s "$work/game/data/Skill.wz" "$work/published/data/Skill.wz" || fail "Skill.wz not fetched"
"$invoke" "${trusted[@]}" verify_files "@$work/args.json" > "$work/verify.out" || fail "verify_files: $(tail -1 "$work/verify.out")"
[[ "$(tail -1 "$work/verify.out")" == "[]" ]] || fail "after download: $(tail -1 "$work/verify.out")"

# Without the test CA the mirror is not trusted, and the error names all three mirrors.
out="$("$invoke" "${mirrors[@]}" download_manifest)" && fail "untrusted mirror accepted"
[[ "$out" == "Zarn download mirrors did not return the game manifest after 3 attempts: primary CDN over IPv4: "* ]] || fail "error: $out"
echo ok
