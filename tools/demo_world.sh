#!/usr/bin/env bash
# The demo world the run command starts when no engine is installed (root
# only), from the programs of a build folder:
#  - the development control plane on 127.0.0.2 … port 443, one address per
#    brand host, its CA and accounts in
#    ${XDG_STATE_HOME:-~/.local/state}/orbiq/control-plane;
#  - orbiq-tunnel-world: the real Nexgate with the stand-in engine in a network
#    namespace of its own, and a second namespace standing in for the
#    internet where the control plane's nodes answer, each with its own delay,
#    beside a few other public and LAN addresses; datagrams go into the
#    tunnel while it is up, so the rates move;
#  - a demo account (verified, a month plan, a wallet) and a published release;
#  - when a display is available, the window Orbiq, talking to that helper.
# The machine's own network is left alone. Ctrl-C (or SIGTERM) takes it all
# down: processes, namespaces with their tables, and the run folder.
#   tools/demo_world.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tools/demo_world.sh <build folder>}"

run_folder="${ORBIQ_DEMO_RUN:-/run/orbiq-demo}"
demo_email="demo@orbiq.example"
demo_password="demo-password-1"

if [[ -e "$run_folder/world.json" ]]; then
  echo "demo: $run_folder/world.json exists: another demo world runs (or one was killed; remove the folder)" >&2
  exit 1
fi
mkdir -p "$run_folder"
chmod 0700 "$run_folder"

world_pid="" control_pid="" hold=""
take_down() {
  trap - EXIT INT TERM HUP
  # Closing its standard input is what ends the world: started in the
  # background, it ignores the terminal's SIGINT.
  [[ -n "$hold" ]] && exec {hold}>&-
  [[ -n "$world_pid" ]] && wait "$world_pid" 2>/dev/null || true
  if [[ -n "$control_pid" ]]; then
    kill -INT "$control_pid" 2>/dev/null || true
    wait "$control_pid" 2>/dev/null || true
  fi
  [[ -f "$run_folder/world.out" ]] && tail -n 1 "$run_folder/world.out"
  rm -rf "$run_folder"
  echo "demo: stopped; namespaces, tables, folders and processes are gone"
}
trap take_down EXIT
trap 'exit 130' INT TERM HUP

source tools/control_plane_arguments.sh
"$build/tools/control_plane/orbiq-control-plane" "${arguments[@]}" 2>"$run_folder/control-plane.log" &
control_pid=$!

host=$(head -n 1 <<<"$brand_hosts")
base="https://$host"
api() {
  curl -sS --cacert "$state/ca.pem" --resolve "$host:443:127.0.0.2" \
    -H 'Content-Type: application/json' -H 'X-Client-Platform: windows' "$@"
}
# A member of a JSON answer, e.g. member challenge; answers wrapped in "data" are unwrapped.
member() {
  python3 -c 'import json,sys
d = json.load(sys.stdin)
d = d.get("data", d)
print(d[sys.argv[1]])' "$1"
}

for _ in $(seq 100); do
  api -o /dev/null "$base/api/v1/dev/echo" 2>/dev/null && break
  kill -0 "$control_pid" 2>/dev/null || { cat "$run_folder/control-plane.log" >&2; exit 1; }
  sleep 0.1
done

# The catalogue's nodes answer in the world, each a little farther away.
world=()
delay=30
addresses=$(api "$base/__dev/nodes" | python3 -c 'import json,sys
d = json.load(sys.stdin)
print(" ".join(sorted({n["server"] for n in d.get("data", d)["nodes"]})))')
for address in $addresses; do
  world+=(--node "$address@$delay")
  delay=$((delay + 55))
done
# Addresses the kill switch is seen refusing: public ones and a LAN host.
world+=(--answer 1.1.1.1:443 --answer 9.9.9.9:53 --answer 192.168.77.10:8080 --traffic)

mkfifo "$run_folder/world.in"
"$build/client/orbiq-tunnel-world" "${world[@]}" <"$run_folder/world.in" >"$run_folder/world.out" &
world_pid=$!
exec {hold}>"$run_folder/world.in"
for _ in $(seq 300); do
  [[ -s "$run_folder/world.out" ]] && break
  kill -0 "$world_pid" 2>/dev/null || break
  sleep 0.1
done
facts=$(head -n 1 "$run_folder/world.out")
if [[ -z "$facts" || "$facts" == *'"error"'* ]]; then
  echo "demo: no world: ${facts:-the world program ended}" >&2
  exit 1
fi
cp "$run_folder/world.out" "$run_folder/world.json"
pipe_dir=$(member pipe_dir <<<"$facts")

# The demo account: registered and verified through the API as a person
# would, then given a plan and money through the test surface.
difficulty=$(api "$base/__dev/settings" | member pow_difficulty)
api -o /dev/null -X POST "$base/__dev/settings" -d '{"pow_difficulty": 0}'
challenge=$(api "$base/api/v1/auth/challenge" | member challenge)
registered=$(api -X POST "$base/api/v1/auth/register" -d '{"email": "'"$demo_email"'", "password": "'"$demo_password"'",
  "accept_terms": true, "terms_version": "'"$(api "$base/__dev/settings" | member terms_version)"'",
  "pow": {"challenge": "'"$challenge"'", "nonce": "0"}}')
api -o /dev/null -X POST "$base/__dev/settings" -d '{"pow_difficulty": '"$difficulty"'}'
if [[ "$registered" != *email_taken* ]]; then
  code=$(api "$base/__dev/mail" | python3 -c 'import json,sys
d = json.load(sys.stdin)
print([m["code"] for m in d.get("data", d)["messages"] if m["email"] == sys.argv[1]][-1])' "$demo_email")
  api -o /dev/null -X POST "$base/api/v1/auth/verify-email" \
    -d '{"email": "'"$demo_email"'", "code": "'"$code"'", "client_name": "demo"}'
  api -o /dev/null -X POST "$base/__dev/accounts/plan" -d '{"email": "'"$demo_email"'", "plan_id": "month"}'
  api -o /dev/null -X POST "$base/__dev/accounts/wallet" -d '{"email": "'"$demo_email"'", "cash_fen": 10000}'
fi
# "检查更新" finds a newer version.
api -o /dev/null -X POST "$base/__dev/release" -d '{"manifest": "valid"}'

cat <<EOF
demo: the world is up; this machine's network is untouched.
  sign in as   $demo_email   password   $demo_password   (registering a new account works too)
  helper       in namespace $(member client_namespace <<<"$facts"), endpoint $pipe_dir
  internet     namespace $(member server_namespace <<<"$facts"): ${world[*]}
$(python3 -c 'import json,sys
for w in json.loads(sys.argv[1]).get("warnings", []): print("  warning     ", w.strip())' "$facts")
  try          tools/demo help     (take a node down, crash the engine, probe from the helper's namespace)
  Ctrl-C stops everything.
EOF
echo "demo: ready" >"$run_folder/ready"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: no display, so the window is not started; the services keep running for curl"
  echo "  curl --cacert $state/ca.pem --resolve $host:443:127.0.0.2 $base/api/v1/dev/echo"
  wait "$world_pid" || true
  world_pid=""
  exit
fi
NEXGATE_PIPE_DIR="$pipe_dir" "$build/product/Orbiq" || true
