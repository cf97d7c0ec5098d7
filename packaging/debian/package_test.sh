#!/usr/bin/env bash
# The Debian package on this machine: built from the release build, checked
# by lintian, installed with dpkg, its installed helper started in a private
# network namespace and asked for its status, then purged, and nothing it
# installed may be left.
#   package_test.sh <build folder>/CPackConfig.cmake
#
# The script runs in a private mount namespace over a copy of /etc without the
# engine user: the user and the service's link are made and removed there,
# and the machine's own accounts (which other tests use) stay as they are. A
# running systemd is hidden, so the maintainer scripts take the path of a
# machine without one and never start the real service.
set -euo pipefail

readonly package=orbiq
readonly unit=tujjxhic3y7l2s4.service
readonly endpoint_name=xzh-611byrwiw088jyx45175

if [[ -z "${ORBIQ_PACKAGE_TEST_NAMESPACE:-}" ]]; then
  exec env ORBIQ_PACKAGE_TEST_NAMESPACE=1 unshare --mount --propagation private -- "$0" "$@"
fi

config=${1:?usage: package_test.sh <CPackConfig.cmake>}
fail() {
  echo "package test: $*" >&2
  exit 1
}
installed() { [[ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)" =~ ^(installed|half-installed|unpacked|half-configured|triggers-awaited|triggers-pending|config-files)$ ]]; }

command -v lintian >/dev/null || fail "lintian is missing (tools/setup.sh installs it)"
# An installation of the product is someone's: the test would purge it.
installed && fail "$package is installed on this machine; the test would remove it"

work=$(mktemp -d /tmp/orbiq-package-test.XXXXXX)
helper_pid=
cleanup() {
  local status=$?
  if [[ -n "$helper_pid" ]] && kill -0 "$helper_pid" 2>/dev/null; then
    kill -KILL "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" 2>/dev/null || true
  fi
  if installed; then
    echo "package test: purging the package left installed" >&2
    dpkg --purge "$package" >/dev/null 2>&1 || status=1
  fi
  umount /run/systemd 2>/dev/null || true
  umount /etc 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

cp -a /etc "$work/etc"
# The machine's engine user keeps its ids under another name, so the package's
# new one gets ids of its own that no running engine of another test uses.
for table in passwd shadow group gshadow; do
  [[ -f "$work/etc/$table" ]] && sed -i 's/^orbiq-engine:/orbiq-engine-held:/' "$work/etc/$table"
done
mount --bind "$work/etc" /etc
if [[ -d /run/systemd ]]; then mount -t tmpfs -o mode=0755 tmpfs /run/systemd; fi

echo "== package"
cpack --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/${package}_*_amd64.deb)
[[ -f "${debs[0]}" && ${#debs[@]} -eq 1 ]] || fail "no single ${package}_<version>_amd64.deb in $work/out"
deb=${debs[0]}
echo "built $(basename "$deb")"

echo "== lintian"
lintian --fail-on error --info "$deb" || fail "lintian reports errors"

# What the package holds, and which of its folders were here before it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' >"$work/contents.txt"
while read -r path; do
  if [[ -e "$path" || -L "$path" ]]; then echo "$path"; fi
done <"$work/contents.txt" >"$work/present-before.txt"
grep -qx /usr/lib/orbiq "$work/present-before.txt" && fail "/usr/lib/orbiq exists before the installation"

echo "== install"
dpkg -i "$deb"
getent passwd orbiq-engine | grep -q ':/nonexistent:/usr/sbin/nologin$' || fail "no engine user after the installation"
link=/etc/systemd/system/multi-user.target.wants/$unit
[[ "$(readlink "$link")" == "/lib/systemd/system/$unit" ]] || fail "the service is not enabled ($link)"
[[ "$(stat -c '%U %a' /usr/lib/orbiq/Nexgate)" == "root 755" ]] || fail "Nexgate is not root's alone"
[[ "$(readlink -f /usr/bin/orbiq)" == /usr/lib/orbiq/Orbiq && -f /usr/lib/orbiq/data/app.so ]] ||
  fail "orbiq does not lead to Orbiq beside data/app.so"
dpkg -L "$package" | grep -v '^/\.$' >"$work/installed.txt"
# Every library the installed programs need has its licence in the installed list.
python3 "$(dirname "$0")/../../tools/licences/collect_licences.py" check --binary /usr/lib/orbiq/Nexgate \
  --binary /usr/lib/orbiq/Orbiq --binary /usr/lib/orbiq/data/app.so \
  --components /usr/share/doc/orbiq/licenses/components.json || fail "a needed library has no licence entry"

echo "== the installed helper"
pipe=$work/pipe
mkdir -m 0700 "$pipe"
env -u NOTIFY_SOCKET NEXGATE_PIPE_DIR="$pipe" \
  unshare --net -- sh -c 'ip link set lo up && exec /usr/lib/orbiq/Nexgate' >"$work/helper.log" 2>&1 &
helper_pid=$!
for _ in $(seq 100); do
  [[ -S "$pipe/$endpoint_name" ]] && break
  kill -0 "$helper_pid" 2>/dev/null || { cat "$work/helper.log"; fail "the helper ended before it listened"; }
  sleep 0.1
done
[[ -S "$pipe/$endpoint_name" ]] || { cat "$work/helper.log"; fail "the helper never listened"; }
python3 - "$pipe/$endpoint_name" <<'EOF'
import json, socket, sys
with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
    connection.settimeout(10)
    connection.connect(sys.argv[1])
    connection.sendall(b'{"cmd":"status"}\n')
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = connection.recv(65536)
        if not chunk:
            break
        answer += chunk
print("status:", answer.decode().strip())
reply = json.loads(answer)
if reply.get("ok") is not True or not isinstance(reply.get("result"), dict):
    sys.exit("package test: the helper's status answer is not a success")
EOF
# The installed restore command talks to it too, and leaves its log beside the helper.
NEXGATE_PIPE_DIR="$pipe" /usr/lib/orbiq/Nexgate restore-network || fail "restore-network failed"
[[ -s /usr/lib/orbiq/restore-network.log ]] || fail "restore-network wrote no log beside the helper"
# The first signal stops the session, the second ends the process.
kill -TERM "$helper_pid"
sleep 0.5
kill -TERM "$helper_pid" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$helper_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$helper_pid" 2>/dev/null && fail "the helper did not end on its second SIGTERM"
wait "$helper_pid" || true
helper_pid=

echo "== the installed client"
# Started as a desktop starts it; still running after a few seconds means it
# found data/app.so beside itself and made its window (offscreen, no network).
mkdir -m 0700 "$work/home" "$work/runtime"
set +e
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  unshare --net -- timeout 5 orbiq >"$work/client.log" 2>&1
client_status=$?
set -e
((client_status == 124)) || { cat "$work/client.log"; fail "orbiq ended with $client_status before it was stopped"; }

echo "== purge"
dpkg --purge "$package"
left=()
while read -r path; do
  if grep -qxF "$path" "$work/present-before.txt"; then continue; fi
  if [[ -e "$path" || -L "$path" ]]; then left+=("$path"); fi
done <"$work/installed.txt"
[[ -e /usr/lib/orbiq ]] && left+=(/usr/lib/orbiq)
[[ -e /var/lib/orbiq ]] && left+=(/var/lib/orbiq)
[[ -e "$link" || -L "$link" ]] && left+=("$link")
[[ -L /etc/systemd/system/$unit ]] && left+=("the mask /etc/systemd/system/$unit")
compgen -G "/var/lib/systemd/deb-systemd-helper-*/*$unit*" >/dev/null && left+=(/var/lib/systemd/deb-systemd-helper-*/*"$unit"*)
compgen -G "/var/lib/systemd/deb-systemd-helper-*/*/*$unit*" >/dev/null && left+=(/var/lib/systemd/deb-systemd-helper-*/*/*"$unit"*)
getent passwd orbiq-engine >/dev/null && left+=("the user orbiq-engine")
getent group orbiq-engine >/dev/null && left+=("the group orbiq-engine")
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
# The folders that were here before stay.
while read -r path; do [[ -e "$path" ]] || fail "the purge removed $path, which was here before"; done <"$work/present-before.txt"
echo "package test: passed"
