#!/usr/bin/env bash
# Starts the database server on loopback over the road game
# (tools/make_road_game.py --stored, assembled into demo/dbserver)
# with a SQLite store in that folder, in the foreground until SIGINT or
# SIGTERM.
#
#     scripts/run-dbserver.sh [--fresh] [PORT]
#
# The store (demo/dbserver/vokdb.sqlite) is kept from one start to the
# next, its accounts and actors with it; --fresh starts on an empty one.
# PORT defaults to 7010; the port listened on is also written to
# demo/dbserver/db.port. Accounts are added with
#     build/apps/vokdbserver --add-account NAME demo/dbserver/db.ini demo/dbserver/road.ugd
# which reads the password from standard input. The servers and tools that
# link to it log in with the secret in demo/dbserver/link.secret (mode
# 0600), made afresh at each start, or the one the user sets in
# VOK_LINK_SECRET. VOK_DBSERVER_BIN names a built vokdbserver (the default
# builds build/'s); VOK_DBSERVER_DIR the folder the game, ini, store and
# log go to.
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=0
[ "${1:-}" != --fresh ] || { fresh=1; shift; }
case "${1:-7010}" in
  -h|--help) echo "usage: scripts/run-dbserver.sh [--fresh] [PORT]   (--fresh: an empty store; PORT: 7010)"; exit 0 ;;
  *[!0-9]*) echo "usage: scripts/run-dbserver.sh [--fresh] [PORT]" >&2; exit 2 ;;
esac
bin=${VOK_DBSERVER_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokdbserver
  bin=$PWD/build/apps/vokdbserver
fi
port=${1:-7010}
dir=${VOK_DBSERVER_DIR:-demo/dbserver}
mkdir -p "$dir"
[ "$fresh" = 0 ] || rm -f "$dir/vokdb.sqlite" "$dir/vokdb.sqlite-"*
# Its actors are class 1: a database server keeps none of class 0.
python3 tools/make_road_game.py "$dir" 1 --stored >/dev/null
# The secret is read by whoever may link (the file's owner) and never
# printed.
secret=${VOK_LINK_SECRET:-$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')}
# An ini line holding "#" is a comment: such a secret could not be read.
case $secret in
  *'#'*)
    echo "run-dbserver.sh: VOK_LINK_SECRET holds a \"#\", which the ini cannot store; use one without" >&2
    exit 1
    ;;
esac
(
  umask 077
  rm -f "$dir/link.secret" "$dir/db.ini"
  printf '%s\n' "$secret" >"$dir/link.secret"
  printf '[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=%s\nLinkSecret=%s\n[Project]\nProjectID=0\n[Store]\nKind=sqlite\nFile=vokdb.sqlite\n' \
    "$port" "$secret" >"$dir/db.ini"
)
unset secret
. scripts/children.sh
rm -f "$dir/db.port"
# The server's output goes to its log and, once it runs, to this terminal.
vok_start "the database server" "$dir/server.log" "$bin" --port-file "$dir/db.port" "$dir/db.ini" "$dir/road.ugd"
vok_ready "the database server" test -s "$dir/db.port"
vok_show "the database server"
# The port it got: PORT 0 asks for any free one.
port=$(cat "$dir/db.port")
echo "run-dbserver.sh: database server on 127.0.0.1:$port (game $dir/road.ugd, store $dir/vokdb.sqlite, link secret in $dir/link.secret, log $dir/server.log); stop it with Ctrl-C" >&2
status=0
vok_serve "the database server" || status=$?
exit "$status"
