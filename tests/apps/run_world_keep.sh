#!/usr/bin/env bash
# scripts/run-world.sh --no-window keeps its world:
#  - the database server killed: the zone server leaves with a failure and
#    says which link it lost, both are started again, and a player enters;
#  - the cache peer killed: the same, the zone server naming the cache;
#  - the zone server killed again and again: its keeper gives up with a
#    line, and the run ends with a failure;
#  - a Ctrl-C in the first seconds of a run (to its whole process group, as
#    a terminal sends it) ends it quietly: status 0, no restart, no
#    traceback.
#   run_world_keep.sh VOKSERVER VOKDBSERVER VOKGAME
set -euo pipefail
export VOK_SERVER_BIN=$1 VOK_DBSERVER_BIN=$2 VOK_GAME_BIN=$3 VOK_WORLD_HASH_ROUNDS=1000
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
export VOK_WORLD_DIR=$tmp/world
run=''
stop_run() {
  [ -z "$run" ] || { kill -TERM -- "-$run" 2>/dev/null || true; wait "$run" 2>/dev/null || true; }
  run=''
}
trap 'stop_run; [ -n "${VOK_WORLD_KEEP:-}" ] && echo "kept $tmp" >&2 || rm -rf "$tmp"' EXIT
fail() { fail_showing run_world_keep "$*" "$tmp"/*.txt "$VOK_WORLD_DIR"/*.log "$VOK_WORLD_DIR"/*.out; }
. tests/apps/until.sh
# The run in a session of its own, whose id is its own, with the Ctrl-C a
# terminal's run gets (a background job of this script would ignore it).
start_run() {  # name
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.setsid(); os.execvp(sys.argv[1], sys.argv[1:])' \
    scripts/run-world.sh --no-window >"$tmp/$1.txt" 2>&1 &
  run=$!
}
said() { grep -qF -- "$1" "$tmp/$2.txt"; }
up() { grep -qs "server running" "$VOK_WORLD_DIR/zone.$1.log"; }
# The player enters and leaves with the command the run printed.
enters() {
  timeout "$wait_s" "$VOK_GAME_BIN" --headless --ticks 4000 --play "$VOK_WORLD_DIR/walk.play" "$VOK_WORLD_DIR/world.ini" \
    >"$tmp/walk.txt" 2>&1 || true
  grep -qxF "net state 8" "$tmp/walk.txt" || fail "the player did not enter $1"
}
db_port() { sed -n 's/^DBServerPort=//p' "$VOK_WORLD_DIR/db.ini" | tr -d '\r'; }

start_run kept
until_true "the world up" said "bot(s) in the world" kept

# 1. The database server dies under the zone server.
kill -KILL "$(cat "$VOK_WORLD_DIR/db.pid")"
until_true "the database server's restart said" said "the database server ended (exit status 137" kept
until_true "the zone server's restart said" said "the zone server ended (exit status 1; its log: $VOK_WORLD_DIR/zone.log)" kept
grep -qxF "vokserver: the link to the database server at 127.0.0.1:$(db_port) was lost; leaving" "$VOK_WORLD_DIR/zone.log" ||
  fail "the zone server did not say it lost the database"
until_true "the zone server started again" up 2
enters "after the database server's restart"

# 2. The cache peer dies under the zone server.
cache_port=$(cat "$VOK_WORLD_DIR/cache.port")
kill -KILL "$(cat "$VOK_WORLD_DIR/cache.pid")"
until_true "the cache peer's restart said" said "the cache peer ended (exit status 137" kept
until_true "the zone server's second restart said" said "its log: $VOK_WORLD_DIR/zone.2.log); starting it again" kept
grep -qxF "vokserver: the link to the cache server at 127.0.0.1:$cache_port was lost; leaving" "$VOK_WORLD_DIR/zone.2.log" ||
  fail "the zone server did not say it lost the cache"
until_true "the zone server started a third time" up 3
enters "after the cache peer's restart"

# 3. A zone server that keeps dying is given up, and the run fails with it.
n=3
while kill -0 "$run" 2>/dev/null && [ "$n" -lt 14 ]; do
  until_true "zone server $n up, or the run's end" eval "up $n || ! kill -0 $run 2>/dev/null"
  kill -0 "$run" 2>/dev/null || break
  kill -KILL "$(cat "$VOK_WORLD_DIR/zone.pid")"
  n=$((n + 1))
  until_true "zone server $n, or the run's end" eval "[ -s $VOK_WORLD_DIR/zone.$n.log ] || ! kill -0 $run 2>/dev/null"
done
status=0
wait "$run" || status=$?
run=''
[ "$status" = 1 ] || fail "the run given up on ended with status $status, not 1"
said "run-world.sh: the zone server died 5 times within a minute (the last with exit status 137); not starting it again. The last lines of" kept ||
  fail "the keeper did not say it gave up"
[ -s "$VOK_WORLD_DIR/zone.gave-up" ] || fail "the give-up was not written down"

# 4. A Ctrl-C while the run is still starting, as it writes the game.
for step in "writing the world game"; do
  start_run stopped
  until_true "the run's start" said "$step" stopped
  kill -INT -- "-$run"
  status=0
  wait "$run" || status=$?
  [ "$status" = 0 ] || fail "a Ctrl-C at the start ended the run with status $status"
  left=$(ps -o pid=,args= -s "$run" || true)
  run='' 
  [ -z "$left" ] || fail "a Ctrl-C at the start left the run's processes: $left"
  if grep -q "starting it again\|Traceback\|failed\|Error" "$tmp/stopped.txt"; then
    fail "a Ctrl-C at the start was not quiet: $(cat "$tmp/stopped.txt")"
  fi
done
echo "run_world_keep: the world's servers were kept over a lost database and cache, and given up on with a line"
