#!/bin/sh
# Runs scripts/run-zone.sh with the built vokserver; two clients of
# tools/zoneclient.py enter it by 171, one after the other, get their own
# actors and log out; the server leaves on SIGTERM.
#   run_zone.sh VOKSERVER
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
VOK_SERVER_BIN=$bin VOK_ZONE_DIR=$dir/zone "$root/scripts/run-zone.sh" "$port" >"$dir/server.out" 2>&1 &
server=$!
# The bound (300 s) only turns a hang into a failure: on two loaded cores
# under the sanitizers a server's start may take a minute.
limit=$(($(date +%s) + ${VOK_WAIT_SECONDS:-300}))
until grep -q "server running" "$dir/server.out"; do
  kill -0 "$server" 2>/dev/null && [ "$(date +%s)" -lt "$limit" ] || { cat "$dir/server.out" >&2; exit 1; }
  sleep 0.05
done
client() { python3 "$root/tools/zoneclient.py" "$port" "$@" --game "$dir/zone/road.ugd"; }
client ann >"$dir/ann.out"
grep -q '^entered class 0 net id [0-9]*$' "$dir/ann.out"
grep -q '^logged out$' "$dir/ann.out"
client bea >"$dir/bea.out"
grep -q '^logged out$' "$dir/bea.out"
kill -TERM "$server"
wait "$server"
server=
grep -q "leaving" "$dir/server.out"
