#!/bin/sh
# A soak of a real zone server: vokserver linked to the cache and database
# peers (tools/vokpeers), entered and left by waves of the swarm (vokswarm,
# a few seconds each, in two swarms of half a wave; every client enters by 15
# through the database and the cache server, which answers each entry with
# the actor's cached data and so is sent the actor again under its cache
# id; a linked zone lets no account in by 171 on its name alone). After
# the first wave has left (the warm-up) the server's own figures (vokserver
# --stats, rewritten every second) are taken; after the last one has left
# they must be as flat: no user left listed, no more instances, nothing
# left on the changed list, no more cache ids handed out (the same
# accounts come back and take theirs again), and the resident size within
# a margin of the warm-up's.
#   run_soak.sh VOKSERVER VOKSWARM
# VOK_SOAK_SECONDS (default 4) is how long the waves go on after the
# warm-up (each drain adds the server's grace for the rules, 1 s here); VOK_SOAK_KEEP
# names a file that receives the figures at warm-up and at the end.
set -eu
server_bin=$1
swarm_bin=$2
seconds=${VOK_SOAK_SECONDS:-4}
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
pids=
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  [ -n "${VOK_SOAK_DEBUG:-}" ] && echo "kept $dir" >&2 || rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "run_soak: $*" >&2; exit 1; }
. "$root/tests/apps/until.sh"
python3 "$root/apps/vokswarm/make_swarm_game.py" "$dir/game" >/dev/null
python3 "$root/tools/vokpeers" cache --port-file "$dir/cache.port" --config '{"many": true}' >"$dir/cache.log" 2>&1 &
pids="$pids $!"
# Every account (w0 on) has its walker stored by name.
seed=$(awk 'BEGIN { for (i = 0; i < 30; i++) printf "%s[\"INSERT INTO soak_actors VALUES (?)\", [\"w%d\"]]", (i > 0 ? ", " : ""), i }')
python3 "$root/tools/vokpeers" db --port-file "$dir/db.port" --config '{"many": true, "db": "'"$dir"'/db.sqlite",
  "setup": {"tables": {"soak_actors": "name BLOB"},
            "ops": {"actor_in": {"sql": "SELECT name FROM soak_actors WHERE name=?", "columns": ["text"]}}},
  "seed": ['"$seed"']}' >"$dir/db.log" 2>&1 &
pids="$pids $!"
peers_up() { [ -s "$dir/cache.port" ] && [ -s "$dir/db.port" ]; }
until_true "port files of the peers" peers_up
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  # Paths in a server ini are taken from its own folder.
  # Two swarms of one address may have 80 players entering at once.
  printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=%s\nUGDFile=swarm.ugd\nOnlyStart=false\nPendingPerAddress=200\n' "$port"
  printf '[Debug]\nUpdateTimer=50\n'
  # Each drain waits out the server's grace for the rules: kept short, the
  # run makes more waves in its time.
  printf '[Other]\nLeftUserGraceMs=1000\n'
  printf '[CacheServer]\nCacheServerIp=127.0.0.1\nCacheServerPort=%s\n' "$(cat "$dir/cache.port")"
  printf '[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=%s\n' "$(cat "$dir/db.port")"
  # Named so that the links are made; nobody answers there.
  for pair in MainServer:MainServer GMServer:GmServer LoginServer:LoginServer ChargeServer:ChargeSvr; do
    printf '[%s]\n%sIp=127.0.0.1\n%sPort=1\n' "${pair%%:*}" "${pair##*:}" "${pair##*:}"
  done
} >"$dir/game/server.ini"
# A checking build keeps freed memory aside for a while; kept small, it
# does not hide growth behind its own.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=4" "$server_bin" --mode zone --stats "$dir/stats" \
  "$dir/game/server.ini" "$dir/game/swarm.ugd" >"$dir/server.out" 2>&1 &
server=$!
pids="$pids $server"
running() {
  kill -0 "$server" 2>/dev/null || { tail -20 "$dir/server.out" >&2; fail "the server ended at its start"; }
  grep -q "server running" "$dir/server.out"
}
until_true "server start" running
# Entries by 15 pass the database and the cache server: their links are up
# first.
until_true "database link (a login at the database peer)" grep -q "^login" "$dir/db.log"
until_true "cache link (178 at the cache peer)" grep -q "got 178" "$dir/cache.log"
figure() { awk -v k="$1" '$1 == k { print $2 }' "$dir/stats"; }
clients=30
half=$((clients / 2))
wave() {
  "$swarm_bin" --zone "127.0.0.1:$port" --clients "$half" --seconds 2 --enter 15 --stats "$dir/swarmA.stats" \
    "$dir/game" >"$dir/swarmA.out" 2>"$dir/swarmA.err" &
  other=$!
  "$swarm_bin" --zone "127.0.0.1:$port" --clients "$half" --first "$half" --seconds 2 --enter 15 \
    --stats "$dir/swarmB.stats" "$dir/game" >"$dir/swarmB.out" 2>"$dir/swarmB.err" ||
    fail "the second swarm failed: $(tail -3 "$dir/swarmB.err")"
  wait "$other" || fail "the first swarm failed: $(tail -3 "$dir/swarmA.err")"
  for kind in A B; do
    entered=$(awk '$1 == "entered" { print $2 }' "$dir/swarm$kind.stats")
    [ "$entered" = "$half" ] || fail "$entered of $half clients of swarm $kind entered"
  done
}
# Every user of the wave freed (after the server's grace for the rules),
# and the figures written after that.
empty() {
  kill -0 "$server" 2>/dev/null || fail "the server ended: $(tail -5 "$dir/server.out")"
  [ -s "$dir/stats" ] && [ "$(figure users_now)" = 0 ] && [ "$(figure connections_end)" = 0 ]
}
# The figures of a later writing than the one seen first (the file is
# rewritten whole about every second, however long that takes here).
written_at() { stat -c %y "$dir/stats"; }
rewritten() { [ "$(written_at)" != "$1" ]; }
drained() {
  until_true "drain" empty
  at=$(written_at)
  until_true "rewriting of the figures" rewritten "$at"
  at=$(written_at)
  until_true "second rewriting of the figures" rewritten "$at"
  [ "$(figure users_now)" = 0 ] || fail "$(figure users_now) users still listed"
}
wave
drained
warm="rss $(figure rss_now_mb) users $(figure users_now) instances $(figure instances_now) changed $(figure changed_now) cache_ids $(figure cache_ids_now)"
rss_warm=$(figure rss_now_mb)
instances_warm=$(figure instances_now)
cache_ids_warm=$(figure cache_ids_now)
[ "$cache_ids_warm" -gt 0 ] || fail "no cache id was handed out: the entries by 15 did not pass the cache"
waves=1
end=$(($(date +%s) + seconds))
# Each wave drains before the next: waves that overlap hold the ids of the
# users still waiting out their grace, so the ids handed out rise with how
# many waves overlap (a faster machine overlaps more), not with the run.
while [ "$(date +%s)" -lt "$end" ]; do
  wave
  waves=$((waves + 1))
  drained
done
drained
last="rss $(figure rss_now_mb) users $(figure users_now) instances $(figure instances_now) changed $(figure changed_now) cache_ids $(figure cache_ids_now)"
echo "run_soak: $waves waves of $clients clients; warm-up: $warm; end: $last"
[ -n "${VOK_SOAK_KEEP:-}" ] && printf 'waves %s clients %s\nwarm %s\nend %s\n' "$waves" "$clients" "$warm" "$last" \
  >"$VOK_SOAK_KEEP"
[ "$(figure instances_now)" -le "$instances_warm" ] || fail "instances grew: $warm / $last"
[ "$(figure changed_now)" -le "$instances_warm" ] || fail "the changed list grew: $warm / $last"
[ "$(figure cache_ids_now)" -le "$cache_ids_warm" ] || fail "cache ids were used up: $warm / $last"
# A margin for the allocator's own growth, not for what each wave leaves.
awk -v a="$rss_warm" -v b="$(figure rss_now_mb)" 'BEGIN { exit !(b <= a * 1.15 + 8) }' ||
  fail "the resident size grew: $warm / $last"
grep -q "无可用的CacheID\|达到最大" "$dir/server.out" && fail "cache ids ran out"
kill -TERM "$server"
wait "$server" || fail "the server did not leave cleanly: $(tail -5 "$dir/server.out")"
