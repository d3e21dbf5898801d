#!/usr/bin/env bash
# Runs a test program inside a private network namespace whose loopback also carries a few
# public-looking addresses, so probes of catalog hosts reach our own listeners and nothing
# leaves the machine. Exits 77 (skipped) only when no namespace can be made.
set -euo pipefail
if [[ "${ZARN_PRIVATE_NETWORK:-}" != 1 ]]; then
  for unshare_args in "-rn" "-n"; do
    if unshare $unshare_args true 2>/dev/null; then
      ZARN_PRIVATE_NETWORK=1 exec unshare $unshare_args "$0" "$@"
    fi
  done
  echo "skipped: network namespaces are unavailable here (unshare -rn and unshare -n both failed)"
  exit 77
fi
ip link set lo up
for address in 11.0.0.1 11.0.0.2 11.0.0.3 11.0.0.9; do
  ip addr add "$address/32" dev lo
done
exec "$@"
