#!/usr/bin/env bash
# The world game played again and again on the project's own servers
# (scripts/world-stack.sh), the zone saving its players every 500 ms
# ([Other] SaveEveryMs):
#  - in the client's window (under Xvfb), every key sent through the X
#    server (tools/x_keys.py) as a person types: a password without an
#    account (refused, the screen goes on), log in, walk east (the arrow
#    held until the zone's save shows the walk), Escape, log in again by
#    typing into the same boxes (a wrong password first, refused), walk
#    on; the zone server is killed
#    (SIGKILL) under play, the window says so until it is back, and the
#    client comes back where the last save had it; Escape saves the
#    second walk on top of the first. Its frames: the second login's field,
#    the lost link's notice, the rejoin (kept with VOK_WORLD_KEEP=1);
#  - headless, a login without an account said on screen; two sessions
#    of one account one after the other, 1 s and
#    0 s apart (the zone keeps a left actor 60 s before it removes it, so
#    the second login always meets the first session still listed): the
#    second session stands where the first left, and the database ends
#    where the second left, both walks kept.
# Every wait ends on its event (a line of a client's output, the database's
# row); the bounds (VOK_WAIT_SECONDS, 300 s) only turn a hang into a
# failure with the logs' last lines.
#   run_world_again.sh VOKSERVER VOKDBSERVER VOKGAME
set -euo pipefail
export VOK_SERVER_BIN=$1 VOK_DBSERVER_BIN=$2 VOK_WORLD_HASH_ROUNDS=1000 VOK_ZONE_LEFT_GRACE_MS=60000
game_bin=$3
wait_s=${VOK_WAIT_SECONDS:-300}
export VOK_START_SECONDS=${VOK_START_SECONDS:-$wait_s}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
vok_script=run_world_again.sh
# The keys go to the window holding the X focus: on a display of its own no
# other test's window can take it.
unset DISPLAY
. scripts/xvfb.sh
. scripts/children.sh
. scripts/world-stack.sh
trap 'vok_stop_children; [ -n "${VOK_WORLD_KEEP:-}" ] && echo "kept $tmp" >&2 || rm -rf "$tmp"
  if declare -F vok_xvfb_stop >/dev/null; then vok_xvfb_stop; fi' EXIT
fail() { fail_showing run_world_again "$*" "$world_dir"/*.log "$tmp"/*.txt "$tmp"/*.log; }
. tests/apps/until.sh
# Ann's stored row: "LINE X" (line state 1 online, 0 offline; x its first
# float).
ann() {
  printf 'pw\n' | python3 tools/dbclient.py --list "$world_db_port" "$world_ugd" acc >"$tmp/list.txt" 2>&1 || return 1
  sed -n 's/^actor ann line \([01]\) unit 1 map 1 row \(.*\)$/\1 \2/p' "$tmp/list.txt" |
    python3 -c 'import struct, sys; l, r = sys.stdin.read().split(); print(l, struct.unpack("<f", bytes.fromhex(r[:8]))[0])'
}
# True when ann's row has line state $1 and x above $2 (and below $3).
ann_at() {
  local row
  row=$(ann) || return 1
  python3 -c 'import sys; l, x = sys.argv[1].split(); sys.exit(0 if l == sys.argv[2] and float(sys.argv[3]) < float(x) < float(sys.argv[4]) else 1)' \
    "$row" "$1" "$2" "${3:-1e9}"
}
ann_x() { ann | cut -d' ' -f2; }
near() { python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= float(sys.argv[3]) else 1)' "$@"; }

world_prepare "$tmp/world"
world_account acc pw ann
world_servers
# The zone saves its players every half second.
kill -TERM "${vok_pid[the zone server]}"
wait "${vok_pid[the zone server]}" 2>/dev/null || true
printf '[Other]\nSaveEveryMs=500\n' >>"$world_dir/zone.ini"
world_zone_start

# ---- In the window, by the X server's keys. ----
mkdir -p "$tmp/config" "$tmp/xdg" "$tmp/shots"
chmod 700 "$tmp/xdg"
# The script only waits and takes the frames: the second login's field, the
# notice while the zone is gone, the field after the rejoin.
printf '%s\n' '0 wait 8' '0 wait 6' '0 wait 8' '25 shot' '0 wait 37' '10 shot' '0 wait 8' '25 shot' >"$tmp/w.play"
XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/xdg VOK_BOXES=stderr timeout "$wait_s" \
  "$game_bin" "d-$world_ini" --play "$tmp/w.play" --screenshot "$tmp/shot.bmp" >"$tmp/w.txt" 2>"$tmp/w.log" &
window=$!
seen() { [ "$(grep -cxF "$1" "$tmp/w.txt")" -ge "$2" ]; }  # line, times
# Waits for one more of the window's LINE than waited for so far.
declare -A waited
expect() {  # line
  waited[$1]=$((${waited[$1]:-0} + 1))
  until_true "\"$1\" (${waited[$1]})" seen "$1" "${waited[$1]}"
}
keys() { python3 tools/x_keys.py --timeout "$wait_s" "$@" || fail "x_keys $* failed"; }
# The host says a frame's name as it asks for it; the file is written once
# the frame is complete, whole when it is as long as its header says.
whole_bmp() {
  python3 -c 'import os, struct, sys; b = open(sys.argv[1], "rb").read(6); sys.exit(0 if len(b) == 6 and struct.unpack("<I", b[2:])[0] == os.path.getsize(sys.argv[1]) else 1)' "$1" 2>/dev/null
}
shot() {  # n, name
  until_true "frame $1" seen "screenshot $tmp/shot.bmp" "$1"
  until_true "frame $1 written" whole_bmp "$tmp/shot.bmp"
  mv "$tmp/shot.bmp" "$tmp/shots/$2.bmp"
}
# East with the right arrow held until the zone's save, while she plays,
# shows ann past $1.
walk() {  # from
  keys down Right
  until_true "a walk past x $1 in the database" ann_at 1 "$(python3 -c "print($1 + 2)")"
  keys up Right
}
# First Enter with both boxes empty: the focus goes on to the password box;
# a password alone is no login: said on screen, the account box takes the
# keys again, and the password typed stays for the next Enter.
expect "ui focus 0"
keys wait world key Return
expect "ui focus 1"
keys type pw key Return
expect "ui focus 0"
keys type acc key Return
expect "net state 8"
walk 0
keys key Escape
until_true "ann logged out" ann_at 0 1
x1=$(ann_x)
# The second login, typed as the first; a wrong password first, which the
# login server refuses: the password box is emptied for another try.
expect "ui focus 0"
keys wait world type acc key Return
expect "ui focus 1"
keys type wrong key Return
expect "net state 15"
keys type pw key Return
expect "net state 8"
shot 1 second-login
walk "$x1"
# Killed under play: the database holds the second walk as far as the last
# save had it; the window says the link is lost until the restarted zone
# has her back, where that save had her, and her logout keeps that place.
kill -KILL "${vok_pid[the zone server]}"
wait "${vok_pid[the zone server]}" 2>/dev/null || true
x2=$(ann_x)
python3 -c "import sys; sys.exit(0 if float(sys.argv[2]) > float(sys.argv[1]) + 2 else 1)" "$x1" "$x2" ||
  fail "the killed zone's database holds x $x2, not the second walk from $x1"
shot 2 link-lost
world_zone_start
expect "net state 8"
shot 3 rejoined
keys key Escape
until_true "ann logged out after the rejoin" ann_at 0 0
near "$(ann_x)" "$x2" 0.01 || fail "after the rejoin ann left at x $(ann_x), not where the last save had her, $x2"
expect "ui focus 0"
keys key Escape
wait "$window" || fail "the window did not end by Escape on its login screen"
grep -qxF "play: the game ended" "$tmp/w.txt" || fail "the window did not end by itself"
echo "run_world_again: window: walks to x $x1 and $x2 kept over a second login and a killed zone server"

# ---- Headless: two sessions 1 s and 0 s apart. ----
# The camera stands over the own actor: its first and last x in a run.
camera() {  # run, first|last
  local pick='1p'
  [ "$2" = last ] && pick='$p'
  sed -n 's/^CameraTranslate 0 \([-0-9.e]*\) 10 .*/\1/p' "$tmp/$1.journal" | sed -n "$pick"
}
play() {  # run
  printf '%s\n' '0 type 0 acc' '0 type 1 pw' '1 key enter' '0 wait 8' '5 key right 20' '50 key escape' '0 wait 6' \
    '5 key escape' >"$tmp/$1.play"
  timeout "$wait_s" "$game_bin" --headless --ticks 100000 --tick-ms 20 --play "$tmp/$1.play" \
    --display-journal "$tmp/$1.journal" "$world_ini" >"$tmp/$1.txt" 2>"$tmp/$1.log" || fail "the $1 run did not end"
  grep -qxF "field: logging out" "$tmp/$1.txt" || fail "the $1 run did not log out"
}
# A login without an account is said on screen, and the screen goes on:
# the account typed, Enter logs in with the password still in its box.
printf '%s\n' '1 key enter' '0 type 1 pw' '1 key enter' '10 type 0 acc' '1 key enter' '0 wait 8' '5 key escape' \
  '0 wait 6' '5 key escape' >"$tmp/missing.play"
timeout "$wait_s" "$game_bin" --headless --ticks 100000 --tick-ms 20 --play "$tmp/missing.play" \
  --display-journal "$tmp/missing.journal" "$world_ini" >"$tmp/missing.txt" 2>"$tmp/missing.log" ||
  fail "the run without an account did not end"
grep -qxF "login: the account or password is missing" "$tmp/missing.txt" || fail "the login without an account was not refused"
grep -qxF 'RenderText "the account or password is missing" font 0 at 40,240' "$tmp/missing.journal" ||
  fail "the login without an account was not said on screen"
grep -qxF "login: entering with ann" "$tmp/missing.txt" || fail "the screen took no login after the one without an account"
for gap in 1 0; do
  play "first$gap"
  sleep "$gap"
  play "second$gap"
  left=$(camera "first$gap" last) back=$(camera "second$gap" first) end=$(camera "second$gap" last)
  near "$back" "$left" 0.01 || fail "$gap s apart: the second session stood at x $back, not where the first left, $left"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[2]) > float(sys.argv[1]) + 1 else 1)" "$back" "$end" ||
    fail "$gap s apart: the second session did not walk ($back to $end)"
  until_true "the second session's end in the database ($gap s apart)" ann_at 0 \
    "$(python3 -c "print($end - 0.01)")" "$(python3 -c "print($end + 0.01)")"
  echo "run_world_again: $gap s apart: walks to x $left and $end kept"
done
# No program wrote an error line.
if grep -H "^错误\|\[Error\]\|runtime error\|ERROR: AddressSanitizer" "$world_dir"/*.log "$tmp"/*.log >"$tmp/errors.txt"; then
  fail "error lines: $(head -n 5 "$tmp/errors.txt")"
fi
