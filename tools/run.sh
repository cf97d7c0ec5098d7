#!/usr/bin/env bash
# Sets the machine up, builds the product and runs it.
#
# Without an engine (none beside Nexgate, none named by ORBIQ_ENGINE) it runs
# the demo world of tools/demo_world.sh: the helper with the stand-in engine
# and a stand-in internet in network namespaces of their own, a demo account,
# the window; the machine's own network is left alone.
#
# With an engine it runs the product on this machine, routing its traffic:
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
cmake --build --preset default --target Nexgate Orbiq orbiq-control-plane orbiq-tunnel-world

helper=build/default/helper/Nexgate
engine="${ORBIQ_ENGINE:-}"
if [[ -z "$engine" ]]; then
  for name in engine sing-box; do
    [[ -e "build/default/helper/$name" ]] && engine="build/default/helper/$name"
  done
fi
if [[ -z "$engine" ]]; then
  exec tools/demo_world.sh build/default
fi
echo "run: the engine $engine is installed, so the helper runs on this machine:"
echo "run: connecting routes THIS machine's traffic through the tunnel and its kill switch blocks the rest"
if [[ -n "${ORBIQ_ENGINE:-}" ]]; then
  # The helper takes the engine beside itself, owned by root and written by no one else.
  installed=$(mktemp -d)
  install -m 0755 "$helper" "$installed/Nexgate"
  install -m 0755 "$ORBIQ_ENGINE" "$installed/engine"
  chmod 0755 "$installed"
  helper="$installed/Nexgate"
fi

source tools/control_plane_arguments.sh

children=()
stop_children() {
  for child in "${children[@]}"; do kill -INT "$child" 2>/dev/null || true; done
  for child in "${children[@]}"; do kill -INT "$child" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_children; [[ -n "${installed:-}" ]] && rm -rf "$installed"' EXIT

build/default/tools/control_plane/orbiq-control-plane "${arguments[@]}" &
children+=($!)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display, so the client window is not started; start build/default/product/Orbiq on a desktop"
  "$helper"
  exit
fi

"$helper" &
children+=($!)
build/default/product/Orbiq
