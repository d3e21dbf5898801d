#!/usr/bin/env bash
# Runs the SSH session tests in private network and mount namespaces: public-looking addresses
# on the loopback reach our own listeners, and sshd gets the privilege-separation folder it
# needs on a private /run, so nothing of the machine's own network or /run is touched. sshd's
# privilege separation switches to its own unprivileged user, which a user namespace cannot
# map, so this needs real root; exits 77 (skipped) otherwise.
set -euo pipefail
if [[ "${ZARN_PRIVATE_SSHD_NETWORK:-}" != 1 ]]; then
  if [[ ! -x /usr/sbin/sshd ]]; then
    echo "skipped: /usr/sbin/sshd is not installed (package openssh-server)"
    exit 77
  fi
  if [[ "$(id -u)" == 0 ]] && unshare -nm true 2>/dev/null; then
    ZARN_PRIVATE_SSHD_NETWORK=1 exec unshare -nm "$0" "$@"
  fi
  echo "skipped: private network and mount namespaces as root are unavailable here"
  exit 77
fi
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -m 755 /run/sshd
ip link set lo up
for address in 11.0.0.1 11.0.0.2 11.0.0.3; do
  ip addr add "$address/32" dev lo
done
exec "$@"
