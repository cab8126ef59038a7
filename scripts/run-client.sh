#!/usr/bin/env bash
# Plays the road game in the client's window: the login, gate and zone
# peers of tools/vokpeers are started on loopback, the road game is
# assembled (tools/make_road_game.py), a launcher's hand-over is left for
# the client (account "acc" and a one-time ticket in the game's settings
# file, the gate address on the command line), and vokgame opens its window
# (under a private Xvfb when no display is set), takes the first actor
# into the zone, stays ten ticks and leaves through the game's logout.
#
#     scripts/run-client.sh
#
# VOK_GAME_BIN names a built vokgame (the default builds build/'s);
# VOK_CLIENT_DIR the folder the game, the settings and the logs go to.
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
. scripts/xvfb.sh
dir=$(realpath -m "${VOK_CLIENT_DIR:-demo/client}")
mkdir -p "$dir/config" "$dir/run"
chmod 700 "$dir/run"
# The client's settings and its one-copy lock stay inside the run's folder.
export XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run VOK_BOXES=stderr
. scripts/children.sh
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
zone_port=$(port); gate_port=$(port); login_port=$(port)
start() {  # role, port, config
  rm -f "$dir/$1.port"
  vok_start "the $1 peer" "$dir/$1.out" python3 tools/vokpeers "$1" --port-file "$dir/$1.port" --config "{\"port\": $2, $3}"
}
start zone "$zone_port" '"actor": {"sub": 0, "net_id": 7, "texts": {"41": "ann"}, "pairs": [[42, 100]]}'
start main "$gate_port" "\"zone\": {\"ip\": \"127.0.0.1\", \"port\": $zone_port},
  \"actors\": {\"acc\": [{\"name\": \"ann\", \"fields\": [{\"text\": \"ann\"}], \"state\": 0, \"unit\": 1, \"map\": 1}]}"
start login "$login_port" '"salt": "salt", "accounts": {}, "gate_port": 1'
for role in zone main login; do vok_ready "the $role peer" test -s "$dir/$role.port"; done
python3 tools/make_road_game.py "$dir" "$login_port" >/dev/null
# The launcher's hand-over: the settings file, this user's alone.
settings="$dir/config/VOK Game Studio/road.ini"
mkdir -p "$(dirname "$settings")"
(umask 077; printf '[Settings]\nUserHandle=acc\nOneTimePwd=one-time-ticket\n' >"$settings")
if ! "$bin" "d-$dir/road.ini" "m-127.0.0.1:$gate_port" --drive-road 2>"$dir/vokgame.log"; then
  echo "run-client.sh: the game did not end through its logout; logs in $dir" >&2
  tail -n 20 "$dir/vokgame.log" >&2
  exit 1
fi
