#!/bin/sh
# Runs scripts/run-client.sh with the built vokgame and checks the road it
# printed from its window, that the one-time ticket was used once (cleared
# from the settings) and never logged.
#   run_client.sh VOKGAME
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
VOK_GAME_BIN=$bin VOK_CLIENT_DIR=$dir "$root/scripts/run-client.sh" >"$dir/out.txt"
cat >"$dir/want.txt" <<'WANT'
road: handed over as acc
net state 6
net state 33
road: entering with ann
net state 36
net state 24
net state 8
road: in game with net id 7; logging out
road: logged out
WANT
if ! diff -u "$dir/want.txt" "$dir/out.txt"; then
  echo "the client's road differs" >&2
  exit 1
fi
grep -q '^OneTimePwd=$' "$dir/config/VOK Game Studio/road.ini"
if grep -rq 'one-time-ticket' "$dir/vokgame.log" "$dir/log" 2>/dev/null; then
  echo "the ticket reached a log" >&2
  exit 1
fi
grep -q '^got 42 acc \*\** class 0$' "$dir/main.out"
