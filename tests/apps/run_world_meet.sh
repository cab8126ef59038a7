#!/usr/bin/env bash
# Two players of the world game meet on the project's own servers
# (scripts/world-stack.sh: vokdbserver, vokserver --mode zone linked to it,
# the Python peers only for login, gate, cache, chat and billing):
#  - B (bea) plays headless with its display journal; A (ann) plays in the
#    client's window (under Xvfb when no display is set), typed in and
#    walked by the window's key messages;
#  - A walks ten units east: B shows ann's actor moving along with each of
#    A's steps and, at the end, where A stands;
#  - A's chat line shows in B's chat list, and A's frame shows bea's actor;
#  - A logs out: the database holds ann where she stopped, and ann logs in
#    again standing there;
#  - the zone server is killed (SIGKILL) and started again on the same
#    port: ann's saved actor is unchanged, and she enters at her spot.
# No program writes an error line. The database is read through vokdbserver
# (tools/dbclient.py --list).
#
# What B showed of the walk is read from its journal, in order: ann's places
# never jump back, she is shown at two places or more between her start and
# her end (a relay that sent only where the walk ended shows none), and at
# her end. The gaps between those places (each journal tick is headed "tick
# N at MS", MS the steady clock) are printed, not held to a bound: on two
# loaded cores under the sanitizers every program's ticks stretch, and a
# relay's speed is a benchmark's question, not a test's.
#
# Every wait below ends on its event (a port file, a log or journal line, a
# program's end); the bounds (VOK_WAIT_SECONDS, 300 s) only turn a hang into
# a failure with the logs' last lines.
#   run_world_meet.sh VOKSERVER VOKDBSERVER VOKGAME
set -euo pipefail
# The zone saves a logged-out walker (whose rules leave it) after a second,
# not its default ten.
export VOK_SERVER_BIN=$1 VOK_DBSERVER_BIN=$2 VOK_WORLD_HASH_ROUNDS=1000 VOK_ZONE_LEFT_GRACE_MS=1000
wait_s=${VOK_WAIT_SECONDS:-300}
export VOK_START_SECONDS=${VOK_START_SECONDS:-$wait_s}
game_bin=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
vok_script=run_world_meet.sh
started=$SECONDS
. scripts/xvfb.sh
. scripts/children.sh
. scripts/world-stack.sh
trap 'vok_stop_children; [ -n "${VOK_WORLD_KEEP:-}" ] && echo "kept $tmp" >&2 || rm -rf "$tmp"
  if declare -F vok_xvfb_stop >/dev/null; then vok_xvfb_stop; fi' EXIT
fail() { fail_showing run_world_meet "$*" "$world_dir"/*.log "$world_dir"/*.out "$tmp"/*.txt "$tmp"/*.log; }
. tests/apps/until.sh
# Ann's stored row (line state 0: offline), the x of its first float and
# the whole row.
ann_row() {
  printf 'pw\n' | python3 tools/dbclient.py --list "$world_db_port" "$world_ugd" acc >"$tmp/list.txt" 2>&1 || return 1
  sed -n 's/^actor ann line 0 unit 1 map 1 row //p' "$tmp/list.txt" | grep .
}
row_x() { python3 -c 'import struct, sys; print(struct.unpack("<f", bytes.fromhex(sys.argv[1][:8]))[0])' "$1"; }
saves() { cat "$world_dir"/zone*.log | grep -c "\[下线保存\]：帐号\[acc\]名字\[ann\]" || true; }
near() { python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= float(sys.argv[3]) else 1)' "$@"; }

# Ann and bea stand in a row: ann at (0, 0, 10), bea at (2, 0, 10).
start_x=0 walk=10 tolerance=0.5 zone_tick=50
world_prepare "$tmp/world"
world_account acc pw ann
world_account bea pw bea
world_servers
grep -qx "UpdateTimer=$zone_tick" "$world_dir/zone.ini" || fail "the zone's tick is not $zone_tick ms"

# B enters first and stays (until stopped) so that it sees all of A's walk.
printf '%s\n' '0 type 0 bea' '0 type 1 pw' '1 key enter' '0 wait 8' >"$tmp/b.play"
vok_start "client B" "$tmp/b.log" "$game_bin" --headless --ticks 10000000 --tick-ms 20 --play "$tmp/b.play" \
  --display-journal "$tmp/b.journal" "$world_ini"
vok_ready "client B" grep -qxF "net state 8" "$tmp/b.log"

# A, in the window: logs in by typing, walks east by twenty presses of the
# right arrow (half a unit each), says a line, takes its frame and logs out.
mkdir -p "$tmp/config" "$tmp/xdg"
chmod 700 "$tmp/xdg"
{
  printf '%s\n' '0 type 0 acc' '0 type 1 pw' '1 key enter' '0 wait 8' '10 key right'
  for _ in $(seq 19); do echo '2 key right'; done
  printf '%s\n' '3 key enter' '2 type 2 hello bea' '1 key enter' '20 shot' '5 key escape' '0 wait 6' '5 key escape'
} >"$tmp/a.play"
XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/xdg VOK_BOXES=stderr timeout "$wait_s" \
  "$game_bin" "d-$world_ini" --play "$tmp/a.play" --screenshot "$tmp/a.bmp" >"$tmp/a.txt" 2>"$tmp/a.log" ||
  fail "the windowed client A did not end by its logout"
grep -qxF "play: the game ended" "$tmp/a.txt" || fail "A did not end by itself"
grep -qxF "screenshot $tmp/a.bmp" "$tmp/a.txt" || fail "A took no screenshot"

# What B showed: ann's actor is the one first placed at her start.
until_true "ann's line in B's chat list" grep -qF 'UI set 3 "ann: hello bea\n' "$tmp/b.journal"
python3 - "$tmp/b.journal" "$start_x" "$walk" "$tolerance" <<'PY' || fail "B did not follow ann's walk"
import re, statistics, sys
path, start, walk, tol = sys.argv[1], *map(float, sys.argv[2:5])
ann = None
at = None          # the steady-clock time of the tick being read
shown = []         # (time, x) each time ann's shown place changed
for line in open(path, encoding="utf-8", errors="replace"):
    m = re.match(r"tick \d+ at (\d+)$", line)
    if m:
        at = int(m.group(1))
        continue
    m = re.match(r"ActTranslate (#\d+) 42 (\S+) (\S+) (\S+)", line)
    if not m or at is None:
        continue
    who, x, z = m.group(1), float(m.group(2)), float(m.group(4))
    if ann is None and abs(x - start) <= tol and abs(z - 10) <= tol:
        ann = who
    if who == ann and (not shown or x != shown[-1][1]):
        shown.append((at, x))
assert ann, "ann's actor was never shown at her start"
xs = [x for _, x in shown]
assert any(abs(x - (start + walk)) <= tol for x in xs), "ann not shown at %g: %s" % (start + walk, xs)
assert all(b >= a - 1e-4 for a, b in zip(xs, xs[1:])), "ann's shown places went back: %s" % xs
between = [x for x in xs if start + tol < x < start + walk - tol]
assert len(between) >= 2, "B showed ann at %d places between her start and her end only: %s" % (len(between), xs)
moving = [t for t, x in shown if x > start + tol / 2 and x <= start + walk + tol]
gaps = [b - a for a, b in zip(moving, moving[1:])] or [0]
print("B: ann shown in %d places while walking (%d between start and end); gaps %d..%d ms, median %g ms" % (
    len(moving), len(between), min(gaps), max(gaps), statistics.median(gaps)))
PY

# A's frame: the camera follows ann, 70 behind her and 10 up (50 degree
# field, f = 514.7): ann, at (10, 0, 10) after her walk, stands in the
# middle in her own crate; bea's walker (another player's, purple, no
# crate) stands at (2, 0, 10), 8 to her left, and the mirror spot 8 to her
# right, where nobody stands, shows nothing.
python3 - "$tmp/a.bmp" "$root/tests/apps" <<'PY' || fail "A's frame does not show bea"
import sys
sys.path.insert(0, sys.argv[2])
from worldshot import F as f, Frame
frame = Frame(sys.argv[1])
bea = (round(320 - 8 * f / 70), round(240 + 9 * f / 70))
empty = (round(320 + 8 * f / 70), bea[1])
assert frame.own_near(320, bea[1]), "ann is not shown in her own crate in the middle"
assert frame.other_near(*bea), "bea is not shown in her walker at %d,%d" % bea
assert not frame.crate_near(*bea), "bea is shown in crate wood, as a crate of the field, at %d,%d" % bea
assert not frame.other_near(*empty) and not frame.crate_near(*empty), "something stands where nobody is, at %d,%d" % empty
PY

# A logged out: the save reaches the database with ann ten units east.
saved() { [ "$(saves)" -ge 1 ]; }
until_true "ann's logout save" saved
until_true "ann offline in the database" ann_row
left=$(ann_row)
x=$(row_x "$left")
near "$x" "$((start_x + walk))" "$tolerance" || fail "the database holds ann at x $x, not $((start_x + walk))"

# Ann enters again (headless) and leaves without a step: she stands where
# she left, and the row is unchanged.
again() {  # name
  printf '%s\n' '0 type 0 acc' '0 type 1 pw' '1 key enter' '0 wait 8' '10 key escape' '0 wait 6' '5 key escape' \
    >"$tmp/$1.play"
  local before
  before=$(saves)
  # Its ticks are a bound too: the play script ends the game by its logout.
  timeout "$wait_s" "$game_bin" --headless --ticks 100000 --tick-ms 20 --play "$tmp/$1.play" \
    --display-journal "$tmp/$1.journal" "$world_ini" >"$tmp/$1.txt" 2>"$tmp/$1.log" || fail "ann's $1 entry did not end"
  grep -qxF "field: logging out" "$tmp/$1.txt" || fail "ann's $1 entry did not log out"
  # Her own actor is the first the entered game places.
  local own
  own=$(sed -n '/^ActTranslate #[0-9]* 42 /{s/^ActTranslate #[0-9]* 42 \([-0-9.e]*\) .*/\1/p;q}' "$tmp/$1.journal")
  [ -n "$own" ] && near "$own" "$x" "$tolerance" || fail "ann entered at x ${own:-nowhere} on her $1 entry, not $x"
  more() { [ "$(saves)" -gt "$before" ]; }
  until_true "the $1 entry's save" more
  until_true "ann offline after the $1 entry" ann_row
  [ "$(ann_row)" = "$left" ] || fail "ann's $1 entry changed her row: $left became $(ann_row)"
}
again second
kill -TERM "${vok_pid[client B]}"
wait "${vok_pid[client B]}" 2>/dev/null || true

# The zone server killed and started again: the saved actor is intact and
# ann enters at her spot.
kill -KILL "${vok_pid[the zone server]}"
wait "${vok_pid[the zone server]}" 2>/dev/null || true
[ "$(ann_row)" = "$left" ] || fail "killing the zone server changed ann's row: $(ann_row)"
world_zone_start
again restarted

# No error line: the servers' error marks, the clients' own and the
# sanitizers' reports.
if grep -H "^错误\|\[Error\]\|runtime error\|ERROR: AddressSanitizer" "$world_dir"/*.log "$tmp"/*.log >"$tmp/errors.txt"; then
  fail "error lines: $(head -n 5 "$tmp/errors.txt")"
fi
echo "run_world_meet: two players met, walked, chatted and were saved through our servers ($((SECONDS - started)) s)"
