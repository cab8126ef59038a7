#!/usr/bin/env bash
# Two clients chat through a zone server and the chat peer: the road game
# (tools/make_road_game.py) is assembled into demo/chat, the chat peer of
# tools/vokpeers is started on loopback, vokserver runs the zone with its
# chat link to it, and tools/chatclients.py enters "ann" and "bob" by 171
# and has them talk: a channel line, a line under a forged sender (which
# the zone server refuses), a private line and one to a player who is not
# online (72). Everything stops when the clients are done.
#
#     scripts/run-chat.sh
#
# VOK_SERVER_BIN names a built vokserver (the default builds build/'s);
# VOK_CHAT_DIR the folder the game, the ini and the logs go to.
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
dir=${VOK_CHAT_DIR:-demo/chat}
mkdir -p "$dir"
. scripts/children.sh
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
zone_port=$(port); chat_port=$(port)
rm -f "$dir/chat.port" "$dir/db.port"
vok_start "the chat peer" "$dir/chat.out" python3 tools/vokpeers chat --port-file "$dir/chat.port" \
  --config "{\"port\": $chat_port, \"zone\": true}"
# A zone server serves nobody until its database link works: the Python
# database peer stands in. The clients enter by 171, which a linked zone
# lets in once the database checked the account (an actor-list request;
# the peer holds no accounts and checks no passwords).
vok_start "the database peer" "$dir/db.out" python3 tools/vokpeers db --port-file "$dir/db.port" --config '{"db": ":memory:",
  "setup": {"tables": {"actors": "account BLOB, name BLOB"}, "ops": {"actor_list": {"sql":
  "SELECT name FROM actors WHERE account=?", "columns": ["text"]}}}}'
vok_ready "the chat peer" test -s "$dir/chat.port"
vok_ready "the database peer" test -s "$dir/db.port"
python3 tools/make_road_game.py "$dir" 1 >/dev/null
# The other servers are named (a zone server makes its links only when all
# are) on a port nobody listens on; their links keep trying quietly.
{
  printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=%s\nUGDFile=road.ugd\n' "$zone_port"
  printf '[Debug]\nUpdateTimer=50\n[ChatServer]\nChatServerIp=127.0.0.1\nChatServerPort=%s\n' "$chat_port"
  printf '[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=%s\n' "$(cat "$dir/db.port")"
  for pair in MainServer:MainServer GMServer:GmServer CacheServer:CacheServer \
              LoginServer:LoginServer ChargeServer:ChargeSvr; do
    printf '[%s]\n%sIp=127.0.0.1\n%sPort=1\n' "${pair%%:*}" "${pair##*:}" "${pair##*:}"
  done
} >"$dir/zone.ini"
vok_start "the zone server" "$dir/server.out" "$bin" --mode zone "$dir/zone.ini" "$dir/road.ugd"
vok_ready "the zone server" grep -q "server running" "$dir/server.out"
# The chat link comes up within a few ticks of the server.
vok_ready "the zone server" grep -q "^login 1" "$dir/chat.out"
if ! python3 tools/chatclients.py "$zone_port" --game "$dir/road.ugd" | tee "$dir/clients.out"; then
  echo "run-chat.sh: the chat round trip failed; logs in $dir" >&2
  if ! kill -0 "${vok_pid[the zone server]}" 2>/dev/null; then
    echo "run-chat.sh: the zone server has died; the last lines of $dir/server.out:" >&2
    tail -n 15 "$dir/server.out" >&2
  fi
  tail -n 20 "$dir/chat.out" >&2
  exit 1
fi
