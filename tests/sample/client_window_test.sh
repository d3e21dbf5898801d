#!/usr/bin/env bash
# The sample client's window under Xvfb: it runs until it is closed and exits with the code it
# was given, from its arguments or from ZARN_SAMPLE_CLIENT as when the launcher starts it.
set -euo pipefail
client="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
exit_code() {
  set +e
  "$@" >/dev/null 2>&1
  local code=$?
  set -e
  echo "$code"
}
code="$(exit_code xvfb-run -a "$client" --close-after 1 --exit-code 7)"
[[ "$code" == 7 ]] || { echo "FAILED: the window's exit code is 7, got $code"; failures=$((failures + 1)); }
code="$(ZARN_SAMPLE_CLIENT="--exit-code 3 --close-after 1" exit_code xvfb-run -a "$client")"
[[ "$code" == 3 ]] || { echo "FAILED: options from ZARN_SAMPLE_CLIENT give 3, got $code"; failures=$((failures + 1)); }
[[ ! -e crash_reports ]] || { echo "FAILED: a closed window leaves no crash report"; failures=$((failures + 1)); }
code="$(exit_code "$client" --crash)"
[[ "$code" == 134 ]] || { echo "FAILED: a crash ends with SIGABRT (134), got $code"; failures=$((failures + 1)); }
exit "$failures"
