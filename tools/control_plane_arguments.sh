# Sourced by the run scripts: the development control plane's state folder,
# the built-in brand domains in order (from the one file that names them) and
# the program's arguments serving each on its own 127.0.0.x port 443.
state="${XDG_STATE_HOME:-$HOME/.local/state}/orbiq/control-plane"
brand_hosts=$(grep -o '"[a-z0-9-][a-z0-9.-]*\.example"' client/account/brand_constants.h | tr -d '"')
arguments=(--state "$state")
octet=2
for host in $brand_hosts; do
  arguments+=(--listen "127.0.0.$octet" --name "$host")
  octet=$((octet + 1))
done
