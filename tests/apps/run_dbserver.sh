#!/bin/sh
# Runs scripts/run-dbserver.sh 0 with the built vokdbserver: it says the
# port it got; what it writes is its owner's alone; the server takes the
# game by a bare file name from the folder it runs in; tools/dbclient.py
# takes the password from standard input or VOK_DB_PASSWORD.
#   run_dbserver.sh VOKDBSERVER
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "run_dbserver.sh: $*" >&2; cat "$dir/script.err" >&2 2>/dev/null || true; exit 1; }
# A log an earlier run left readable by all is not kept so.
mkdir -p "$dir/db"
: >"$dir/db/server.log"
chmod 644 "$dir/db/server.log"
VOK_DBSERVER_BIN=$bin VOK_DBSERVER_DIR=$dir/db "$root/scripts/run-dbserver.sh" 0 >"$dir/script.out" 2>"$dir/script.err" &
server=$!
# Until the script says where it listens, or ends; the bound (300 s) is only
# a net for a hang, as generous as two loaded cores under the sanitizers need.
limit=$(($(date +%s) + ${VOK_WAIT_SECONDS:-300}))
until grep -q "database server on" "$dir/script.err"; do
  kill -0 "$server" 2>/dev/null && [ "$(date +%s)" -lt "$limit" ] || fail "the script did not say where it listens"
  sleep 0.05
done
port=$(cat "$dir/db/db.port")
[ "$port" -gt 0 ] || fail "port file holds '$port'"
grep -q "database server on 127.0.0.1:$port " "$dir/script.err" || fail "the script did not print the port it got ($port)"
for f in server.log db.ini link.secret db.port vokdb.sqlite; do
  mode=$(stat -c %a "$dir/db/$f")
  [ "$mode" = 600 ] || fail "$f has mode $mode"
done
# A bare game name is the file in the current folder.
(cd "$dir/db" && printf 'pw\n' | "$bin" --add-account ann db.ini road.ugd) >"$dir/add.out" 2>&1 ||
  { cat "$dir/add.out" >&2; fail "a bare game name was refused"; }
printf 'pw\n' | python3 "$root/tools/dbclient.py" "$port" "$dir/db/road.ugd" ann hero >"$dir/client.out" 2>&1 ||
  { cat "$dir/client.out" >&2; fail "dbclient.py with the password on standard input"; }
grep -q "^entered hero for the first time$" "$dir/client.out" || fail "hero not entered: $(cat "$dir/client.out")"
VOK_DB_PASSWORD=pw python3 "$root/tools/dbclient.py" --list "$port" "$dir/db/road.ugd" ann </dev/null >"$dir/list.out" 2>&1 ||
  { cat "$dir/list.out" >&2; fail "dbclient.py with VOK_DB_PASSWORD"; }
grep -q "^actor hero " "$dir/list.out" || fail "hero not listed: $(cat "$dir/list.out")"
# The password is no argument: one given where it stood is taken as the name.
if printf '' | python3 "$root/tools/dbclient.py" --list "$port" "$dir/db/road.ugd" ann pw >"$dir/old.out" 2>&1; then
  fail "a password on the command line was taken"
fi
kill -TERM "$server"
wait "$server" || true
server=
