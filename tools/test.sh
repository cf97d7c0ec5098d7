#!/usr/bin/env bash
# Sets the machine up, builds everything three times (the development build
# normal and with AddressSanitizer + UndefinedBehaviorSanitizer and the fuzzers
# under clang, and the release build) and runs every test of each; then builds
# the helper for Windows with mingw-w64 and runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orbiq-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the clone.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# The development build twice (normal, sanitizers), then the release client.
for preset in default sanitize release; do
  echo "== build and test: $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# The helper for Windows, cross-compiled; its tests run under Wine in a
# private prefix inside the build folder, whose Wine server is ended afterwards.
echo "== build and test: windows"
cmake --preset windows
cmake --build --preset windows
wine_prefix="$PWD/build/windows/wine-prefix"
stop_wine() { [[ -d "$wine_prefix" ]] && WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
ctest --preset windows
stop_wine
ccache --show-stats 2>/dev/null | head -n 4 || true
