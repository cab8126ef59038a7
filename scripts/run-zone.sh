#!/usr/bin/env bash
# Starts a zone server on loopback that needs no other server: the road game
# (tools/make_road_game.py) is assembled into demo/zone, a server ini with
# "OnlyStart" true is written beside it, and vokserver runs it in the
# foreground until SIGINT or SIGTERM. Clients enter by message 171 (the
# actor is made on the spot); nothing is kept after they leave.
#
#     scripts/run-zone.sh [PORT]
#     scripts/run-zone.sh --peers [PORT]
#
# With --peers the Python peers of the server's other ends (tools/vokpeers,
# one per role of PEER_ROLES below) start first on loopback, the ini names
# them and "OnlyStart" is false: the zone server links to its main, cache,
# login, chat, billing and database servers. The peers stop with the script.
#
# PORT defaults to 7000; the port listened on is also written to
# demo/zone/zone.port. VOK_SERVER_BIN names a built vokserver (the default
# builds build/'s); VOK_ZONE_DIR the folder the game, ini and log go to.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
bin=${VOK_SERVER_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokserver
  bin=$PWD/build/apps/vokserver
fi
peers=0
if [ "${1:-}" = "--peers" ]; then
  peers=1
  shift
fi
port=${1:-7000}
dir=${VOK_ZONE_DIR:-demo/zone}
mkdir -p "$dir"
python3 tools/make_road_game.py "$dir" 1 >/dev/null
# The peers started with --peers: role and the ini section and key prefix
# that names it.
PEER_ROLES="main:MainServer:MainServer cache:CacheServer:CacheServer login:LoginServer:LoginServer
            billing:ChargeServer:ChargeSvr chat:ChatServer:ChatServer db:DBServer:DBServer"
. scripts/children.sh
declare -A peer_port=()
if [ "$peers" = 1 ]; then
  for entry in $PEER_ROLES; do
    role=${entry%%:*}
    rm -f "$dir/$role.port"
    config='{"many": true}'
    # The chat peer serves the zone server's chat link, not clients.
    [ "$role" = chat ] && config='{"many": true, "zone": true}'
    # The database peer keeps its tables in one sqlite3 file beside the game.
    [ "$role" = db ] && config='{"many": true, "db": "'"$dir"'/db.sqlite", "setup": {"tables":
      {"actors": "account BLOB, name BLOB"}, "ops": {"actor_list": {"sql":
      "SELECT name FROM actors WHERE account=?", "columns": ["text"]}}}}'
    vok_start "the $role peer" "$dir/$role.log" python3 tools/vokpeers "$role" --port-file "$dir/$role.port" --config "$config"
  done
  for entry in $PEER_ROLES; do
    role=${entry%%:*}
    vok_ready "the $role peer" test -s "$dir/$role.port"
    peer_port[$role]=$(cat "$dir/$role.port")
  done
fi
# Every server address must be named for the links to be made; with
# "OnlyStart" none of them is ever dialled.
{
  # The ini reader takes "true" and "false" only.
  only=true
  [ "$peers" = 1 ] && only=false
  printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=%s\nUGDFile=road.ugd\nOnlyStart=%s\n' "$port" "$only"
  printf '[Debug]\nUpdateTimer=50\n[HeartBeat]\nHeartBeatTime=30\nMaxResponseTime=120\n'
  for pair in MainServer:MainServer DBServer:DBServer GMServer:GmServer CacheServer:CacheServer \
              LoginServer:LoginServer ChargeServer:ChargeSvr; do
    at=1
    for entry in $PEER_ROLES; do
      rest=${entry#*:}
      [ "$peers" = 1 ] && [ "$rest" = "$pair" ] && at=${peer_port[${entry%%:*}]}
    done
    printf '[%s]\n%sIp=127.0.0.1\n%sPort=%s\n' "${pair%%:*}" "${pair##*:}" "${pair##*:}" "$at"
  done
  # The chat link is made only when a chat server is named.
  if [ "$peers" = 1 ]; then
    printf '[ChatServer]\nChatServerIp=127.0.0.1\nChatServerPort=%s\n' "${peer_port[chat]}"
  fi
} >"$dir/zone.ini"
echo "$port" >"$dir/zone.port"
# The server's output goes to its log and, once it runs, to this terminal.
vok_start "the zone server" "$dir/server.log" "$bin" --mode zone "$dir/zone.ini" "$dir/road.ugd"
vok_ready "the zone server" grep -q "server running" "$dir/server.log"
vok_show "the zone server"
echo "run-zone.sh: zone server on 127.0.0.1:$port (game $dir/road.ugd, log $dir/server.log); stop it with Ctrl-C" >&2
status=0
vok_serve "the zone server" || status=$?
exit "$status"
