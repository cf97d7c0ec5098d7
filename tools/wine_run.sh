#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, in the private and
# headless prefix ORBIQ_WINE_PREFIX (made on first use), and exits with the
# program's exit status. The test runner uses it as the cross-compiling emulator.
set -euo pipefail

prefix="${ORBIQ_WINE_PREFIX:?ORBIQ_WINE_PREFIX names the private Wine prefix}"
wine_program="$(command -v wine64 || true)"
[[ -n "$wine_program" ]] || wine_program=/usr/lib/wine/wine64
[[ -x "$wine_program" ]] || { echo "wine_run: Wine is not installed" >&2; exit 1; }

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No window system, and no offer to install Mono or Gecko into the prefix.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [[ ! -f "$prefix/system.reg" ]]; then
    "$wine_program" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
  fi
) 9>"$prefix.lock"

exec "$wine_program" "$@"
