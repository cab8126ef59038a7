#!/usr/bin/env bash
# Starts an entry server on loopback with a database beside it: the road
# game (tools/make_road_game.py) is assembled into demo/entry, the Python
# database peer (tools/vokpeers db over sqlite3, file demo/entry/db.sqlite)
# starts in the background unless VOK_DB_PORT names a database server that
# already runs on 127.0.0.1, a server ini naming it is written, and
# vokserver runs in the foreground until SIGINT or SIGTERM; the peer stops
# with it. Clients ask for their actors (42) and enter directly (171).
#
#     scripts/run-entry.sh [PORT]
#
# The database link logs in with the secret of VOK_LINK_SECRET or, with
# VOK_DB_PORT, of the file VOK_LINK_SECRET_FILE (default
# demo/dbserver/link.secret, as scripts/run-dbserver.sh writes it); the
# peer started here is given a fresh one. The ini holding it is mode 0600.
#
# PORT defaults to 7100. VOK_SERVER_BIN names a built vokserver (the default
# builds build/'s); VOK_ENTRY_DIR the folder of the game, ini, log and store.
# With VOK_ROLE=db (scripts/run-db.sh) the process runs database-only:
# no listener, only the database link.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
role=${VOK_ROLE:-entry}
# Messages name the script the user ran.
vok_script=${VOK_SCRIPT_NAME:-run-entry.sh}
bin=${VOK_SERVER_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokserver
  bin=$PWD/build/apps/vokserver
fi
port=${1:-7100}
dir=${VOK_ENTRY_DIR:-demo/$role}
mkdir -p "$dir"
python3 tools/make_road_game.py "$dir" 1 >/dev/null
. scripts/children.sh
db_port=${VOK_DB_PORT:-}
if [ -z "$db_port" ]; then
  rm -f "$dir/db.port"
  config='{"db": "'"$dir"'/db.sqlite", "setup": {"tables": {"actors": "account BLOB, name BLOB"},
    "ops": {"actor_list": {"sql": "SELECT name FROM actors WHERE account=?", "columns": ["text"]}}}}'
  vok_start "the database peer" "$dir/db.out" python3 tools/vokpeers db --port-file "$dir/db.port" --config "$config"
  vok_ready "the database peer" test -s "$dir/db.port"
  db_port=$(cat "$dir/db.port")
fi
secret=${VOK_LINK_SECRET:-}
if [ -z "$secret" ] && [ -n "${VOK_DB_PORT:-}" ]; then
  secret_file=${VOK_LINK_SECRET_FILE:-demo/dbserver/link.secret}
  [ -r "$secret_file" ] || { echo "$vok_script: no link secret for the database server: set VOK_LINK_SECRET or VOK_LINK_SECRET_FILE ($secret_file cannot be read)" >&2; exit 1; }
  secret=$(head -n 1 "$secret_file")
fi
[ -n "$secret" ] || secret=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
# Every server address must be named for the links to be made; only the
# database is dialled (the billing adaptor when one answers).
rm -f "$dir/$role.ini"
(umask 077
{
  printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=%s\nUGDFile=road.ugd\n' "$port"
  printf '[Debug]\nUpdateTimer=50\n[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=%s\nLinkSecret=%s\n' "$db_port" "$secret"
  for pair in MainServer:MainServer GMServer:GmServer CacheServer:CacheServer \
              LoginServer:LoginServer ChargeServer:ChargeSvr; do
    printf '[%s]\n%sIp=127.0.0.1\n%sPort=1\n' "${pair%%:*}" "${pair##*:}" "${pair##*:}"
  done
} >"$dir/$role.ini")
unset secret
# The server's output goes to its log and, once it runs, to this terminal.
vok_start "the $role server" "$dir/server.log" "$bin" --mode "$role" "$dir/$role.ini" "$dir/road.ugd"
vok_ready "the $role server" grep -q "server running" "$dir/server.log"
vok_show "the $role server"
where="on 127.0.0.1:$port"
[ "$role" = db ] && where="(no listener)"
echo "$vok_script: $role server $where, game $dir/road.ugd, database 127.0.0.1:$db_port, log $dir/server.log; stop it with Ctrl-C" >&2
# The server's own exit status is the script's: a failed server fails it.
status=0
vok_serve "the $role server" || status=$?
exit "$status"
