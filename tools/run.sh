#!/usr/bin/env bash
# Sets the machine up, builds the product and runs it:
#  - the development control plane on 127.0.0.2 … 127.0.0.10 port 443, one
#    address per built-in brand host, with its CA in
#    ${XDG_STATE_HOME:-~/.local/state}/orbiq/control-plane (the development
#    build of the client maps the brand hosts there and trusts that CA);
#  - the helper service in console mode on its real endpoint (/run, or
#    $NEXGATE_PIPE_DIR);
#  - when a display is available, the desktop client Orbiq.
# Closing the client's window only minimises it (its tray arrives later).
# The first Ctrl-C stops the helper's session, a second one ends everything.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orbiq-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the clone.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default
cmake --build --preset default --target Nexgate Orbiq orbiq-control-plane

state="${XDG_STATE_HOME:-$HOME/.local/state}/orbiq/control-plane"
# The built-in brand domains, in order, from the one file that names them.
brand_hosts=$(grep -o '"[a-z0-9-][a-z0-9.-]*\.example"' client/account/brand_constants.h | tr -d '"')
arguments=(--state "$state")
octet=2
for host in $brand_hosts; do
  arguments+=(--listen "127.0.0.$octet" --name "$host")
  octet=$((octet + 1))
done

children=()
stop_children() {
  for child in "${children[@]}"; do kill -INT "$child" 2>/dev/null || true; done
  for child in "${children[@]}"; do kill -INT "$child" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_children EXIT

build/default/tools/control_plane/orbiq-control-plane "${arguments[@]}" &
children+=($!)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display, so the client window is not started; start build/default/product/Orbiq on a desktop"
  build/default/helper/Nexgate
  exit
fi

build/default/helper/Nexgate &
children+=($!)
build/default/product/Orbiq
