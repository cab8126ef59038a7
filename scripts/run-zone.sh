#!/usr/bin/env bash
# Starts a zone server on loopback that needs no other server: the road game
# (tools/make_road_game.py) is assembled into demo/zone, a server ini with
# "OnlyStart" true is written beside it, and vokserver runs it in the
# foreground until SIGINT or SIGTERM. Clients enter by message 171 (the
# actor is made on the spot); nothing is kept after they leave.
#
#     scripts/run-zone.sh [PORT]
#
# PORT defaults to 7000; the port listened on is also written to
# demo/zone/zone.port. VOK_SERVER_BIN names a built vokserver (the default
# builds build/'s); VOK_ZONE_DIR the folder the game, ini and log go to.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${VOK_SERVER_BIN:-}
if [ -z "$bin" ]; then
  scripts/install-deps.sh >/dev/null
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target vokserver >/dev/null
  bin=$PWD/build/apps/vokserver
fi
port=${1:-7000}
dir=${VOK_ZONE_DIR:-demo/zone}
mkdir -p "$dir"
python3 tools/make_road_game.py "$dir" 1 >/dev/null
# Every server address must be named for the links to be made; with
# "OnlyStart" none of them is ever dialled.
{
  printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=%s\nUGDFile=road.ugd\nOnlyStart=true\n' "$port"
  printf '[Debug]\nUpdateTimer=50\n[HeartBeat]\nHeartBeatTime=30\nMaxResponseTime=120\n'
  for pair in MainServer:MainServer DBServer:DBServer GMServer:GmServer CacheServer:CacheServer \
              LoginServer:LoginServer ChargeServer:ChargeSvr; do
    printf '[%s]\n%sIp=127.0.0.1\n%sPort=1\n' "${pair%%:*}" "${pair##*:}" "${pair##*:}"
  done
} >"$dir/zone.ini"
echo "$port" >"$dir/zone.port"
echo "run-zone.sh: zone server on 127.0.0.1:$port (game $dir/road.ugd); stop it with Ctrl-C" >&2
exec "$bin" --mode zone "$dir/zone.ini" "$dir/road.ugd"
