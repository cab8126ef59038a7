#!/usr/bin/env bash
# The world's servers (scripts/world-stack.sh: vokdbserver, vokserver
# --mode zone linked to it, the Python login, gate, cache, chat and
# billing peers) and the project's headless client over them:
#  - the client logs in through the login peer with an account the
#    database server keeps, is given its actor from the database server's
#    list, enters our zone server and logs out; the database then holds the
#    actor offline on the zone's unit and map; a stranger's 171 naming the
#    account is refused and changes nothing; the player enters again with
#    the password (below);
#  - it enters again (the saved actor is read back), and while it is in
#    game the zone server is killed (SIGKILL): the database holds what the
#    entry saved; a zone server restarted on the same port takes the same
#    account again, and its logout leaves the actor intact;
#  - a zone server stopped with the player in game saves it, and the
#    database server stopped at the same time keeps that save.
#  - the world game, played by its own rules: a walk east is saved on
#    logout, Escape goes back to the login screen and the next login stands
#    where the walk ended, and entering again and leaving keeps the place;
#    a zone server killed under the game is said on screen and the client
#    comes back once it is started again; a link cut while the zone lives
#    (a relay before it) is taken back by a reconnect with the credential.
# The database is read through vokdbserver (tools/dbclient.py --list).
#   run_world.sh VOKSERVER VOKDBSERVER VOKGAME
set -euo pipefail
# The road game's client drives itself; its actors keep a name and an id.
# The zone saves a logged-out actor its rules leave after a second, not its
# default ten.
export VOK_SERVER_BIN=$1 VOK_DBSERVER_BIN=$2 VOK_WORLD_HASH_ROUNDS=1000 VOK_WORLD_GAME=road VOK_ZONE_LEFT_GRACE_MS=1000
game_bin=$3
# Every wait ends on its event; the bounds (VOK_WAIT_SECONDS, 300 s, and the
# clients' tick counts) only turn a hang into a failure: on two loaded
# cores under the sanitizers a client's login may take a minute.
wait_s=${VOK_WAIT_SECONDS:-300}
export VOK_START_SECONDS=${VOK_START_SECONDS:-$wait_s}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
vok_script=run_world.sh
. scripts/children.sh
. scripts/world-stack.sh
trap 'vok_stop_children; [ -n "${VOK_WORLD_KEEP:-}" ] && echo "kept $tmp" >&2 || rm -rf "$tmp"' EXIT
fail() { fail_showing run_world "$*" "$world_dir"/*.log "$world_dir"/*.out "$tmp"/*.txt; }
. tests/apps/until.sh
actors() { printf 'pw\n' | python3 tools/dbclient.py --list "$world_db_port" "$world_ugd" acc; }
# The actor as the database keeps it, given the line state wanted.
holds() {
  actors >"$tmp/list.txt" 2>&1 || return 1
  grep -q "^actor ann line $1 unit 1 map 1 row " "$tmp/list.txt"
}
saved() { grep -q "\[下线保存\]：帐号\[acc\]名字\[ann\]" "$world_zone_log"; }

world_prepare "$tmp/world"
world_account acc pw ann
world_servers

# 1. In and out through our servers; the logout's save reaches the database.
timeout "$wait_s" "$game_bin" --headless --ticks 100000 --tick-ms 20 --road acc:pw "$world_ini" >"$tmp/first.txt" 2>"$tmp/first.log" ||
  fail "the first entry did not end in a logout"
grep -q "^road: entering with ann$" "$tmp/first.txt" || fail "the actor list was not the database's"
grep -q "^road: logged out$" "$tmp/first.txt" || fail "no logout"
grep -q "^sent 44 from the database$" "$world_dir/main.out" || fail "the gate did not ask the database server"
grep -q "^got 172 acc \*\* -> 1$" "$world_dir/login.out" || fail "the login peer did not check the stored account"
until_true "logout save" saved
until_true "offline actor in the database" holds 0
first_row=$(sed -n 's/^actor ann line 0 unit 1 map 1 row //p' "$tmp/list.txt")

# A stranger's 171 names the offline player's account, without a
# credential and with a wrong one: a zone linked to the database lets
# nobody in on a name, and the kept actor is not touched.
for credential in "" guess; do
  if python3 tools/zoneclient.py "$world_zone_port" acc --class 1 --credential "$credential" --game "$world_ugd" \
    >"$tmp/stranger.txt" 2>&1; then
    fail "a stranger entered acc by 171 (credential '$credential')"
  fi
  grep -qx refused "$tmp/stranger.txt" || fail "the stranger's 171 was not refused: $(cat "$tmp/stranger.txt")"
done
holds 0 || fail "the stranger's 171 changed the offline actor"
[ "$(sed -n 's/^actor ann line 0 unit 1 map 1 row //p' "$tmp/list.txt")" = "$first_row" ] ||
  fail "the stranger's 171 changed the kept actor"

# 2. In again and kept in game; the zone server is killed under it.
"$game_bin" --headless --ticks 1000000 --tick-ms 20 --road acc:pw --road-stay 1000000 "$world_ini" \
  >"$tmp/second.txt" 2>"$tmp/second.log" &
client=$!
until_true "second entry" grep -q "^net state 8$" "$tmp/second.txt"
# The entry's own save marks the actor online on the zone's unit and map.
until_true "online actor in the database" holds 1
kill -KILL "${vok_pid[the zone server]}"
wait "${vok_pid[the zone server]}" 2>/dev/null || true
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
holds 1 || fail "the database lost the actor when the zone server died: $(cat "$tmp/list.txt")"
grep -q "row $first_row\$" "$tmp/list.txt" || fail "the actor's values changed: $first_row became $(cat "$tmp/list.txt")"

# 3. A zone server restarted on the same port takes the account back.
world_zone_start
timeout "$wait_s" "$game_bin" --headless --ticks 100000 --tick-ms 20 --road acc:pw "$world_ini" >"$tmp/third.txt" 2>"$tmp/third.log" ||
  fail "the entry after the restart did not end in a logout"
grep -q "^road: entering with ann$" "$tmp/third.txt" || fail "the actor was not listed after the restart"
until_true "logout save after the restart" saved
until_true "offline actor after the restart" holds 0
grep -q "row $first_row\$" "$tmp/list.txt" || fail "the actor's values changed over the restart: $(cat "$tmp/list.txt")"
# 4. Stopped all at once with the player in game: the zone server saves the
# actor as it leaves, and the database server, stopped with it, keeps that
# save.
"$game_bin" --headless --ticks 1000000 --tick-ms 20 --road acc:pw --road-stay 1000000 "$world_ini" \
  >"$tmp/fourth.txt" 2>"$tmp/fourth.log" &
client=$!
until_true "fourth entry" grep -q "^net state 8$" "$tmp/fourth.txt"
until_true "online actor before the stop" holds 1
kill -TERM "${vok_pid[the zone server]}" "${vok_pid[the database server]}"
wait "${vok_pid[the zone server]}" 2>/dev/null || true
wait "${vok_pid[the database server]}" 2>/dev/null || true
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
rm -f "$world_dir/db.port"
vok_start "the database server" "$world_dir/db.2.log" "$VOK_DBSERVER_BIN" --port-file "$world_dir/db.port" \
  "$world_dir/db.ini" "$world_ugd"
vok_ready "the database server" test -s "$world_dir/db.port"
holds 0 || fail "the save of a zone server stopped with a player in game was lost: $(cat "$tmp/list.txt")"
# No server wrote an error line.
errors() {
  if grep -h "^错误:\|\[Error\]" "$world_dir"/*.log | grep -v '^调试' >"$tmp/errors.txt"; then
    fail "error lines in the servers' logs: $(head -n 5 "$tmp/errors.txt")"
  fi
}
errors
vok_stop_children

# 5. The world game, played by its own rules on a world of its own: ann
# walks east and logs out; the database holds where she left (x, the row's
# first float, grew from 0), and entering again and leaving without a step
# keeps it.
if [ -f tools/make_world_game.py ]; then
  unset VOK_WORLD_GAME
  world_actors=() world_zone_runs=0 vok_order=()
  world_prepare "$tmp/game"
  world_account acc pw ann
  world_servers
  play() {  # name, script
    printf '%s\n' "$2" >"$tmp/$1.play"
    timeout "$wait_s" "$game_bin" --headless --ticks 100000 --tick-ms 20 --play "$tmp/$1.play" \
      --display-journal "$tmp/$1.journal" "$world_ini" >"$tmp/$1.txt" 2>"$tmp/$1.log" ||
      fail "the world game's $1 run did not end"
    grep -qxF "field: logging out" "$tmp/$1.txt" || fail "the world game's $1 run did not log out"
  }
  # Enters, stays about a minute of ticks and leaves by Escape twice; runs
  # in the background (its id in $client) and returns once it is in.
  enter_and_stay() {  # name
    printf '%s\n' '0 type 0 acc' '0 type 1 pw' '1 key enter' '0 wait 8' '0 wait 37' '0 wait 8' '10 key escape' \
      '0 wait 6' '5 key escape' >"$tmp/$1.play"
    "$game_bin" --headless --ticks 100000 --tick-ms 20 --play "$tmp/$1.play" --display-journal "$tmp/$1.journal" \
      "$world_ini" >"$tmp/$1.txt" 2>"$tmp/$1.log" &
    client=$!
    until_true "the $1 run's entry" grep -qxF "net state 8" "$tmp/$1.txt"
  }
  row() {
    actors >"$tmp/list.txt" 2>&1 || return 1
    sed -n 's/^actor ann line 0 unit 1 map 1 row //p' "$tmp/list.txt" | grep .
  }
  saved_times() { grep -c "\[下线保存\]：帐号\[acc\]名字\[ann\]" "$world_zone_log" || true; }
  # Escape goes back to the login screen; the password typed again enters
  # anew, and ann stands where she left.
  play walk '0 type 0 acc
0 type 1 pw
1 key enter
0 wait 8
5 key right 20
10 key escape
0 wait 6
5 type 1 pw
1 key enter
0 wait 8
10 key escape
0 wait 6
5 key escape'
  [ "$(grep -cxF 'login: entering with ann' "$tmp/walk.txt")" = 2 ] || fail "the walk's second login did not enter"
  # The camera stands over the own actor each tick in the field: its first
  # place in the second stay is its last in the first.
  python3 - "$tmp/walk.journal" <<'PY' || fail "ann did not stand where she left on her second login"
import re, sys
stays, last, seen = [], None, False
for line in open(sys.argv[1], encoding="latin-1"):
    if line.startswith("tick "):
        if last is not None and not seen:
            last = None
        seen = False
    elif m := re.match(r"CameraTranslate 0 (\S+) 10 (\S+)$", line):
        seen = True
        if last is None:
            stays.append([])
        last = (float(m.group(1)), float(m.group(2)))
        stays[-1].append(last)
assert len(stays) == 2, "ann was in the field %d times, not 2" % len(stays)
left, back = stays[0][-1], stays[1][0]
assert left[0] > 1, "ann did not walk east: %r" % (left,)
assert abs(back[0] - left[0]) < 0.01 and abs(back[1] - left[1]) < 0.01, "ann left at %r, came back at %r" % (left, back)
PY
  until_true "the walk's save" row
  walked=$(row)
  x=$(python3 -c 'import struct, sys; print(struct.unpack("<f", bytes.fromhex(sys.argv[1][:8]))[0])' "$walked")
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 1 else 1)' "$x" || fail "ann did not walk east in the database (x $x)"
  saves_before=$(saved_times)
  play stay '0 type 0 acc
0 type 1 pw
1 key enter
0 wait 8
5 key escape
0 wait 6
5 key escape'
  saved_again() { [ "$(saved_times)" -gt "$saves_before" ]; }
  until_true "the second save" saved_again
  until_true "the second save in the database" row
  [ "$(row)" = "$walked" ] || fail "entering again moved ann: $walked became $(row)"
  errors
  # The zone server killed under the player: the window says that the link
  # dropped and that it is joining again; a zone server started again on
  # the port takes it back (the new server knows no session to hand over,
  # so the client enters anew), where the database kept it.
  enter_and_stay lost
  kill -KILL "${vok_pid[the zone server]}"
  wait "${vok_pid[the zone server]}" 2>/dev/null || true
  until_true "the lost link said" grep -qxF "field: the zone link is lost; reconnecting" "$tmp/lost.txt"
  world_zone_start
  wait "$client" || fail "the lost run did not come back and end by Escape"
  # Said on screen from the drop until the zone answered: over many ticks.
  [ "$(grep -cxF 'RenderText "connection lost; reconnecting" font 0 at 200,200' "$tmp/lost.journal")" -ge 5 ] ||
    fail "the dropped link was not said on screen while the client joined again"
  sed -n '/^field: the zone link is lost; reconnecting$/,$p' "$tmp/lost.txt" | grep -qxF "net state 8" ||
    fail "the client did not come back into the game"
  grep -q "客户端\[acc\]异常退出，请求重新连接" "$world_zone_log" || fail "the client did not ask the new zone server to reconnect"
  # Back where the database kept her: the camera stands over the place
  # she walked to.
  x=$(python3 -c 'import struct, sys; print(struct.unpack("<f", bytes.fromhex(sys.argv[1][:8]))[0])' "$walked")
  grep -q "^CameraTranslate 0 ${x%%.*}\." "$tmp/lost.journal" || fail "ann did not come back at x $x"
  # Only the link dropped, the zone server lives on: the client reconnects
  # with its credential, which the zone has the database check, and takes
  # its session back without entering anew. The zone moves behind a relay
  # on its port whose links are cut on SIGUSR1.
  kill -TERM "${vok_pid[the zone server]}"
  wait "${vok_pid[the zone server]}" 2>/dev/null || true
  inner=$(world_free_port)
  sed -i "s/^GVServerPort=$world_zone_port\r\?\$/GVServerPort=$inner/" "$world_dir/zone.ini"
  grep -qx "GVServerPort=$inner" "$world_dir/zone.ini" || fail "the zone's port was not moved behind the relay"
  world_zone_start
  cat >"$tmp/relay.py" <<'PY'
import signal, socket, sys, threading
outer, inner = int(sys.argv[1]), int(sys.argv[2])
links = []
lock = threading.Lock()
def pump(a, b):
    try:
        while data := a.recv(65536):
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def cut(*_):
    with lock:
        for s in links:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        links.clear()
    print("cut", flush=True)
signal.signal(signal.SIGUSR1, cut)
listener = socket.create_server(("127.0.0.1", outer))
print("relaying", flush=True)
while True:
    try:
        client, _ = listener.accept()
    except InterruptedError:
        continue
    server = socket.create_connection(("127.0.0.1", inner))
    with lock:
        links.extend([client, server])
    for a, b in ((client, server), (server, client)):
        threading.Thread(target=pump, args=(a, b), daemon=True).start()
PY
  vok_start "the relay" "$tmp/relay.log" python3 "$tmp/relay.py" "$world_zone_port" "$inner"
  vok_ready "the relay" grep -qx relaying "$tmp/relay.log"
  enter_and_stay drop
  kill -USR1 "${vok_pid[the relay]}"
  wait "$client" || fail "the dropped run did not come back and end by Escape"
  grep -qxF "field: the zone link is lost; reconnecting" "$tmp/drop.txt" || fail "the dropped link was not seen"
  grep -qxF "field: back in the game" "$tmp/drop.txt" || fail "the client did not take its session back"
  if sed -n '/^field: the zone link is lost; reconnecting$/,/^field: back in the game$/p' "$tmp/drop.txt" |
    grep -qxF "net state 36"; then
    fail "the client entered anew instead of taking its session back"
  fi
  grep -q "客户端\[账号=acc，角色名=ann\]重连成功" "$world_zone_log" || fail "the zone did not hand the session back"
fi
echo "run_world: the actor was saved and read back through our zone and database servers, also over a killed zone server"
