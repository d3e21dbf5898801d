# Starting the sample deployment from a shell script: source this file, then
#   sample_deployment_start PROGRAM [ARGS...]
# starts PROGRAM (zarn-sample-deployment) in the background and waits until it serves. Its
# output goes to $SAMPLE_LOG (a temporary file unless set before). On success it sets
# SAMPLE_PID and, from the program's lines, SAMPLE_STATE, SAMPLE_GAME, SAMPLE_PRIMARY_MIRROR,
# SAMPLE_FALLBACK_MIRROR, SAMPLE_WEB_ROOT, SAMPLE_CA and SAMPLE_ACCOUNT ("user password").
# When the program ends instead, its message goes to standard error and the call returns 1.

sample_deployment_value() {
  sed -n "s/^$1 //p" "$SAMPLE_LOG" | head -n 1
}

sample_deployment_start() {
  local program="$1"
  shift
  : "${SAMPLE_LOG:=$(mktemp -t zarn-sample-deployment.XXXXXX)}"
  "$program" "$@" >"$SAMPLE_LOG" 2>&1 &
  SAMPLE_PID=$!
  # Bounded: the first start makes the sample game, which takes well under a minute.
  for _ in $(seq 1 1200); do
    if grep -qx ready "$SAMPLE_LOG"; then
      SAMPLE_STATE="$(sample_deployment_value state)"
      SAMPLE_GAME="$(sample_deployment_value game)"
      SAMPLE_PRIMARY_MIRROR="$(sample_deployment_value primary-mirror)"
      SAMPLE_FALLBACK_MIRROR="$(sample_deployment_value fallback-mirror)"
      SAMPLE_WEB_ROOT="$(sample_deployment_value web-root)"
      SAMPLE_CA="$(sample_deployment_value ca)"
      SAMPLE_ACCOUNT="$(sample_deployment_value account)"
      return 0
    fi
    if ! kill -0 "$SAMPLE_PID" 2>/dev/null; then
      cat "$SAMPLE_LOG" >&2
      wait "$SAMPLE_PID" || true
      return 1
    fi
    sleep 0.05
  done
  echo "the sample deployment did not start within a minute; its output is in $SAMPLE_LOG" >&2
  kill "$SAMPLE_PID" 2>/dev/null || true
  return 1
}
