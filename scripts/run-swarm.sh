#!/usr/bin/env bash
# Connects N of the project's own clients to a zone server: vokswarm
# processes of at most 250 clients each enter by 171 and walk random paths,
# five moves a second, for VOK_SWARM_SECONDS (30); each prints its summary
# (entered, moved, messages 11/13/14 received, its own processor share,
# whether it starved).
#
#     scripts/run-swarm.sh N
#     scripts/run-swarm.sh --setup    # only writes the game and server.ini
#
# VOK_SWARM_GAMES (2) full headless runtimes of the moving swarm game walk
# the whole road in among them (apps/vokswarm/swarm_games.py: vokgame
# against the login and gate peers, entering by 171) and print one line.
#
# VOK_ZONE is the zone server's IP:PORT (127.0.0.1:7700), or "peer" to
# start the Python zone peer serving a crowd. The server must load the
# swarm's game: scripts/run-swarm.sh writes it to VOK_SWARM_DIR
# (demo/swarm) before connecting, swarm.ugd beside server.ini, which a zone
# server started as
#     vokserver --mode zone demo/swarm/server.ini demo/swarm/swarm.ugd
# takes ("OnlyStart" true, port 7700). VOK_SWARM_BIN and VOK_GAME_BIN name a
# built vokswarm and vokgame (the default builds build/'s). A zone server
# that does not answer within VOK_START_SECONDS (60) fails the run at once.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
n=${1:-}
setup=0
[ "$n" = --setup ] && setup=1
case "$setup$n" in 1*) ;; *[!0-9]*|0) echo "usage: scripts/run-swarm.sh N | --setup" >&2; exit 2 ;; esac
bin=${VOK_SWARM_BIN:-}
game_bin=${VOK_GAME_BIN:-}
if [ "$setup" = 0 ] && { [ -z "$bin" ] || [ -z "$game_bin" ]; }; then
  . scripts/build.sh
  vok_build vokswarm vokgame
  bin=${bin:-$PWD/build/apps/vokswarm}
  game_bin=${game_bin:-$PWD/build/apps/vokgame}
fi
games=${VOK_SWARM_GAMES:-2}
dir=${VOK_SWARM_DIR:-demo/swarm}
seconds=${VOK_SWARM_SECONDS:-30}
zone=${VOK_ZONE:-127.0.0.1:7700}
python3 apps/vokswarm/make_swarm_game.py "$dir" >/dev/null
if [ ! -f "$dir/server.ini" ]; then
  # The other servers are named, so the configuration is whole, on ports
  # nobody listens on: with "OnlyStart" the zone server links to none.
  {
    # The swarm plays hundreds of players from one address: it may have as
    # many entering at once as its processes start (40 each).
    printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=7700\nUGDFile=swarm.ugd\nOnlyStart=true\nPendingPerAddress=200\n'
    printf '[Debug]\nUpdateTimer=50\n[HeartBeat]\nHeartBeatTime=0\n'
    port=7701
    for pair in MainServer=MainServer DBServer=DBServer GMServer=GmServer CacheServer=CacheServer \
                LoginServer=LoginServer ChargeServer=ChargeSvr; do
      printf '[%s]\n%sIp=127.0.0.1\n%sPort=%d\n' "${pair%%=*}" "${pair#*=}" "${pair#*=}" "$port"
      port=$((port + 1))
    done
  } >"$dir/server.ini"
fi
[ "$setup" = 0 ] || { echo "run-swarm.sh: the swarm's game and server.ini are in $dir" >&2; exit 0; }
. scripts/children.sh
if [ "$zone" = peer ]; then
  rm -f "$dir/zone.port"
  vok_start "the zone peer" "$dir/zone.out" python3 tools/vokpeers zone --port-file "$dir/zone.port" \
    --config '{"many": true, "actor": {"net_id": 100000}}'
  vok_ready "the zone peer" test -s "$dir/zone.port"
  zone=127.0.0.1:$(cat "$dir/zone.port")
fi
# A swarm with no server would walk for nothing: the server must answer
# first (one started just before may still be loading its game).
answers() {
  python3 -c 'import socket, sys; h, p = sys.argv[1].rsplit(":", 1); socket.create_connection((h, int(p)), 1).close()' \
    "$zone" 2>/dev/null
}
end=$((SECONDS + ${VOK_START_SECONDS:-60}))
until answers; do
  if [ "$SECONDS" -ge "$end" ]; then
    echo "run-swarm.sh: no zone server answers at $zone (start it first, on $dir/server.ini)" >&2
    exit 1
  fi
  sleep 0.2
done
# One square for the whole crowd, sized for 40 others within a sight of 50
# (fewer are seen: about 30 in each process of a swarm of 300).
side=$(awk -v n="$n" 'BEGIN { printf "%.1f", sqrt(n * 3.14159265 * 2500 / 40) }')
swarms=()
for ((first = 0; first < n; first += 250)); do
  count=$((n - first < 250 ? n - first : 250))
  # On loopback each process connects from its own address, so that the
  # server's limit of connections not yet logged in is one swarm's.
  source=()
  case $zone in 127.*) source=(--source "127.0.0.$((10 + first / 250))") ;; esac
  "$bin" --zone "$zone" --clients "$count" --first "$first" --seconds "$seconds" --side "$side" "${source[@]}" \
    "$dir" 2>"$dir/swarm$first.log" &
  swarms+=($!)
  # Stopped with the script, on Ctrl-C too.
  vok_pid[swarm$first]=$!; vok_log[swarm$first]=$dir/swarm$first.log; vok_order+=("swarm$first")
done
if [ "$games" -gt 0 ]; then
  python3 apps/vokswarm/swarm_games.py --zone "$zone" --count "$games" --vokgame "$game_bin" \
    --folder "$dir/games" --stay $((seconds * 5)) &
  swarms+=($!)
  vok_pid[games]=$!; vok_log[games]=/dev/null; vok_order+=(games)
fi
status=0
for p in "${swarms[@]}"; do wait "$p" || status=1; done
exit $status
