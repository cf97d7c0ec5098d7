#!/usr/bin/env bash
# Builds the libraries the Windows build needs and Debian ships no mingw-w64
# build of: PCRE2, from Debian's own source package (its patches applied),
# static, into a prefix under the cache folder. Done once; later runs only
# check that the library is there.
set -euo pipefail

prefix="${ORBIQ_MINGW_PREFIX:-$HOME/.cache/orbiq-mingw/x86_64}"
work="$(dirname "$prefix")/work"
root="$(cd "$(dirname "$0")/.." && pwd)"

# Names the build below; a prefix built otherwise is built again.
stamp="$prefix/pcre2-10.42-jit.stamp"
if [[ -f "$stamp" && -f "$prefix/lib/libpcre2-8.a" && -f "$prefix/include/pcre2.h" ]]; then
  echo "mingw: PCRE2 present in $prefix"
  exit 0
fi

rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$prefix"
cd "$work"
# A private package list that adds Debian's source indexes; the machine's own
# apt configuration is left as it is. apt checks the source package against
# the signed index, as for any package.
cat >apt/sources.list <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update
apt-get "${apt_options[@]}" -qq source pcre2 >/dev/null
source_dir="$(find "$work" -maxdepth 1 -type d -name 'pcre2-*' | head -n 1)"
[[ -n "$source_dir" ]] || { echo "mingw: the PCRE2 source package did not unpack" >&2; exit 1; }

cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
  -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
  -DPCRE2_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "${ORBIQ_MINGW_JOBS:-2}" >/dev/null
cmake --install "$work/build" >/dev/null
rm -rf "$work"
touch "$stamp"
echo "mingw: PCRE2 built into $prefix"
