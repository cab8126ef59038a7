#!/usr/bin/env bash
# Walks the headless client along the network road: the login, gate and
# zone peers of tools/vokpeers are started on loopback, the road game is
# assembled (tools/make_road_game.py), and vokgame logs in with account
# "acc", takes its first actor into the zone, stays ten ticks and logs out,
# printing each net state on the way.
#
#     scripts/run-client-road.sh
#
# VOK_GAME_BIN names a built vokgame (the default builds build/'s);
# VOK_ROAD_DIR the folder the game and the peers' logs go to.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
bin=${VOK_GAME_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokgame
  bin=$PWD/build/apps/vokgame
fi
dir=${VOK_ROAD_DIR:-demo/road}
mkdir -p "$dir"
. scripts/children.sh
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
zone_port=$(port); gate_port=$(port); login_port=$(port)
hash=$(python3 -c 'import hashlib; print(hashlib.sha256(b"saltpw").hexdigest())')
start() {  # role, port, config
  rm -f "$dir/$1.port"
  vok_start "the $1 peer" "$dir/$1.out" python3 tools/vokpeers "$1" --port-file "$dir/$1.port" --config "{\"port\": $2, $3}"
}
start zone "$zone_port" '"actor": {"sub": 0, "net_id": 7, "texts": {"41": "ann"}, "pairs": [[42, 100]]}'
start main "$gate_port" "\"zone\": {\"ip\": \"127.0.0.1\", \"port\": $zone_port},
  \"actors\": {\"acc\": [{\"name\": \"ann\", \"fields\": [{\"text\": \"ann\"}], \"state\": 0, \"unit\": 1, \"map\": 1}]}"
start login "$login_port" "\"salt\": \"salt\", \"accounts\": {\"acc\": \"$hash\"}, \"gate_port\": $gate_port"
for role in zone main login; do vok_ready "the $role peer" test -s "$dir/$role.port"; done
python3 tools/make_road_game.py "$dir" "$login_port" >/dev/null
if ! "$bin" --headless --ticks 600 --tick-ms 20 --road acc:pw "$dir/road.ini" 2>"$dir/vokgame.log"; then
  echo "run-client-road.sh: the road did not end in a logout; logs in $dir" >&2
  tail -n 20 "$dir/vokgame.log" >&2
  exit 1
fi
