#!/bin/sh
# Runs a test command in a network namespace of its own with its loopback up,
# so that tests listening on the fixed development addresses (127.0.0.2 and
# on, port 443) can run beside each other. Where no namespace can be made,
# the command runs as it is.
if [ -z "${ORBIQ_OWN_NETWORK:-}" ] && unshare --net true 2>/dev/null; then
  exec env ORBIQ_OWN_NETWORK=1 unshare --net -- sh -c 'ip link set lo up && exec "$@"' own-network "$@"
fi
exec "$@"
