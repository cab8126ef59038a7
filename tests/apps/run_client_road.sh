#!/bin/sh
# Runs scripts/run-client-road.sh with the built vokgame and checks the
# road it prints: every net state from the login link to the game, then
# the logout; and that the peers read what the client sent.
#   run_client_road.sh VOKGAME
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
VOK_GAME_BIN=$bin VOK_ROAD_DIR=$dir "$root/scripts/run-client-road.sh" >"$dir/out.txt"
cat >"$dir/want.txt" <<'WANT'
net state 11
net state 12
net state 14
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
grep -q '^got 172 acc \*\* -> 1$' "$dir/login.out"
grep -q '^got 42 acc \*\* class 0$' "$dir/main.out"
grep -q '^got 19 unit 1 map 1$' "$dir/main.out"
grep -q '^got 15 class 0 acc ann \*\*$' "$dir/zone.out"
grep -q '^got 6 0 0$' "$dir/zone.out"
