#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed at most once per run.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # links faster than ld.bfd (cmake/BuildSpeed.cmake)
  lld
  # helper and common
  nlohmann-json3-dev libssl-dev libpcre2-dev libnftables-dev libsystemd-dev nftables iproute2
  # client
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-l10n-tools libgl-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtqml-workerscript qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qt5compat-graphicaleffects
  qml6-module-qt-labs-platform qml6-module-qttest
  qcoro-qt6-dev libcurl4-openssl-dev qtkeychain-qt6-dev fonts-noto-cjk xvfb xauth
  trayer xdotool
  # the screen-reader test: AT-SPI from Python on a private D-Bus session
  python3-pyatspi at-spi2-core dbus
  qt6-qpa-plugins libgl1-mesa-dri libglx-mesa0
  # desktop host: watching the system fonts (fontconfig's font folders and reload)
  libfontconfig-dev
  # development control plane
  libcpp-httplib-dev zlib1g-dev libsqlite3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the Debian package's check
  lintian
  # the Windows build of the helper (mingw-w64, posix threads) and its tests under Wine;
  # dpkg-dev unpacks the source package of PCRE2, which Debian builds for Linux only
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  ((EUID == 0)) || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# The engine's own system user, as the helper's package creates it on install.
if ! getent passwd orbiq-engine >/dev/null; then
  sudo_cmd=()
  ((EUID == 0)) || sudo_cmd=(sudo)
  echo "setup: creating the system user orbiq-engine"
  # What helper/packaging/orbiq-engine.conf asks of systemd-sysusers, with the tools every Debian has.
  "${sudo_cmd[@]}" useradd --system --user-group --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin --comment "Orbiq tunnel engine" orbiq-engine
fi

# The engine user opens the TUN device itself: Debian's udev rules make it
# 0666, but a machine without udev (a container) may leave it root's alone.
if [[ -c /dev/net/tun && "$(stat -c %a /dev/net/tun)" != "666" ]]; then
  echo "setup: making /dev/net/tun usable by the engine user, as udev does"
  chmod 0666 /dev/net/tun 2>/dev/null || sudo chmod 0666 /dev/net/tun
fi

# Libraries of the Windows build that Debian has no mingw-w64 package of.
"$(dirname "$0")/mingw_dependencies.sh"
