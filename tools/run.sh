#!/usr/bin/env bash
# Sets the machine up, builds the product and runs it: the helper service in
# console mode on its real endpoint (/run, or $NEXGATE_PIPE_DIR), and, when a
# display is available, the desktop client Orbiq beside it. Closing the client's
# window only minimises it (its tray arrives later); Ctrl-C here ends both.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orbiq-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the clone.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default
cmake --build --preset default --target Nexgate Orbiq

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display, so only the helper runs; start build/default/product/Orbiq on a desktop"
  exec build/default/helper/Nexgate
fi

build/default/helper/Nexgate &
helper=$!
trap 'kill -INT "$helper" 2>/dev/null; kill -INT "$helper" 2>/dev/null; wait "$helper" 2>/dev/null || true' EXIT
build/default/product/Orbiq
