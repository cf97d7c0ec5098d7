#!/usr/bin/env bash
# Sets the machine up, builds the product and runs the helper service in console
# mode on its real endpoint (/run, or $NEXGATE_PIPE_DIR). Stop it with Ctrl-C
# (the first stops the service, the second ends the process).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orbiq-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the clone.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default
cmake --build --preset default --target Nexgate
exec build/default/helper/Nexgate
