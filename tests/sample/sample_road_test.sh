#!/usr/bin/env bash
# The main road against the sample deployment, through zarn-invoke: download the sample game
# into an empty folder, verify it, sign in, let the sample client crash from a launch and
# upload its report; then a second start of the deployment on the same state.
set -euo pipefail
deployment="$1"
invoke="$2"
source "$3"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
failures=0
check() { if ! eval "$1"; then echo "FAILED: $2"; failures=$((failures + 1)); fi; }
# Replies are compact JSON with their keys sorted; plain text matching reads them.
count() { grep -o "$1" <<<"$2" | wc -l; }

start() {
  SAMPLE_LOG="$work/deployment-$1.log"
  sample_deployment_start "$deployment" --state "$work/state" --any-ports --end-with $$
  pids+=("$SAMPLE_PID")
}
call() {
  "$invoke" --mirror "$SAMPLE_PRIMARY_MIRROR" --fallback-mirror "$SAMPLE_FALLBACK_MIRROR" \
    --web-root "$SAMPLE_WEB_ROOT" --ca-file "$SAMPLE_CA" "$@" | tail -n 1
}
# What verify_files finds to download in the game folder.
to_download() {
  local manifest
  manifest="$(call download_manifest)"
  printf '{"gamePath":"%s","manifest":%s}' "$game" "$manifest" >"$work/verify.json"
  call verify_files "@$work/verify.json"
}
wait_for() {
  for _ in $(seq 1 500); do eval "$1" && return 0; sleep 0.02; done
  return 1
}

start 1
# The folder chosen as the user would: the game goes into a folder of its own inside it.
mkdir -p "$work/my games"
game="$(call set_game_directory "{\"directory\":\"$work/my games\"}")"
game="${game:1:-1}"
mkdir -p "$game"

# Download into the empty folder: whole files and the split one; then nothing is missing.
missing="$(to_download)"
check '[[ "$(count '"'"'"path":'"'"' "$missing")" == 6 ]]' "an empty folder misses all six files: $missing"
printf '{"gamePath":"%s","files":%s}' "$game" "$missing" >"$work/download.json"
check '[[ "$(call download_files "@$work/download.json")" == null ]]' "download_files succeeds"
check '[[ "$(to_download)" == "[]" ]]' "a verify after the download answers nothing to download"
check 'cmp -s "$game/ZarnClient.exe" "$game/Zarn.exe"' "both client names hold the sample client"
check '[[ ! -e "$game/data/Map.parts" ]]' "the split file's parts are gone once it is assembled"

# Sign in to the sample account, and the account's data behind its token.
check '[[ "$(call api_login "{\"username\":\"sample\",\"password\":\"wrong\"}")" == "Invalid username or password" ]]' \
  "a wrong password is refused"
login="$(call api_login "{\"username\":\"sample\",\"password\":\"sample\"}")"
token="$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' <<<"$login")"
user="$(call api_get_user "{\"token\":\"$token\"}")"
check '[[ "$user" == *"\"name\":\"Rowan\""*"\"name\":\"Isolde\""* ]]' "the account lists its characters: $user"
check '[[ "$(call api_get_user "{\"token\":\"other\"}")" == "Token expired" ]]' "a token it did not hand out is refused"
votes="$(call api_get_voting_status "{\"token\":\"$token\"}")"
check '[[ "$votes" == *"\"maxDailyVP\":3"* ]]' "voting status: $votes"
daily="$(call api_get_daily_login_status "{\"token\":\"$token\"}")"
check '[[ "$daily" == *"\"currentCycleDay\":5"* ]]' "daily log-in: $daily"
news="$(call api_get_announcements '{"limit":3}')"
check '[[ "$(count "\"threadId\":" "$news")" == 3 ]]' "announcements: $news"
# A new order of the characters is kept by the service and comes back with the account.
refused="$(call api_reorder_characters "{\"token\":\"$token\",\"characterIds\":[101,101]}")"
check '[[ "$refused" == *"\"success\":false"* ]]' "an order that names a character twice is refused: $refused"
reordered="$(call api_reorder_characters "{\"token\":\"$token\",\"characterIds\":[102,101]}")"
check '[[ "$reordered" == *"\"success\":true"* ]]' "the characters are reordered: $reordered"
check '[[ "$(call api_get_user "{\"token\":\"$token\"}")" == *"\"name\":\"Isolde\""*"\"name\":\"Rowan\""* ]]' \
  "the account lists the new order"

# A launch whose client crashes at once leaves a report; once it has settled it is uploaded.
launch="$(ZARN_SAMPLE_CLIENT=--crash call launch_game "{\"gamePath\":\"$game\"}")"
check '[[ "$launch" == null ]]' "the downloaded client launches: $launch"
report_ready() { compgen -G "$game/crash_reports/sample-*/crash.json" >/dev/null && ! compgen -G "$game/crash_reports/sample-*/In_Progress" >/dev/null; }
check 'wait_for report_ready' "the crashing client leaves a crash report"
report="$(compgen -G "$game/crash_reports/sample-*" | head -n 1)"
# The upload waits until a report has been left alone for 45 seconds; this one is made older.
find "$report" -exec touch -d '-2 minutes' {} +
summary="$(call upload_pending_crash_reports '{}')"
check '[[ "$summary" == *"\"uploaded\":1,"* ]]' "the crash report is uploaded: $summary"
check 'grep -q "\"server_report_id\": \"sample-report-1\"" "$report/uploaded.json"' "the report is marked uploaded"
check '[[ -f "$work/state/web/crash_uploads/sample-report-1.json" ]]' "the web service keeps the report it received"

# A second start reuses the sample game, the certificates and the account's state.
manifest_before="$(stat -c %Y "$work/state/game/manifest.json")"
kill "$SAMPLE_PID"
wait "$SAMPLE_PID" || true
start 2
check '[[ "$(stat -c %Y "$work/state/game/manifest.json")" == "$manifest_before" ]]' "the sample game is made once"
check '[[ "$(to_download)" == "[]" ]]' "the restarted mirrors serve the same game under the same trust"
login="$(call api_login "{\"username\":\"sample\",\"password\":\"sample\"}")"
token="$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' <<<"$login")"
check '[[ "$(call api_get_user "{\"token\":\"$token\"}")" == *"\"name\":\"Isolde\""*"\"name\":\"Rowan\""* ]]' \
  "the restarted web service keeps the new order"

# A port that is taken: a clear message, and nothing starts.
taken="${SAMPLE_WEB_ROOT#https://127.0.0.1:}"
taken="${taken%/}"
set +e
message="$("$deployment" --state "$work/other" --ports "$taken,$taken,$taken" 2>&1)"
code=$?
set -e
check '[[ $code -eq 1 && "$message" == *"port $taken of 127.0.0.1 for the primary mirror cannot be used"* ]]' \
  "a taken port is named: $code $message"
check '[[ ! -e "$work/other" ]]' "nothing is made when a port is taken"

exit "$failures"
