#!/usr/bin/env bash
# The world game (tools/make_world_game.py) played headless against the
# login, gate and zone peers: the game's own rules log in with the typed
# account (a wrong password first, refused and tried again), enter the
# first listed actor, walk it east with the arrow key, show the other
# player the zone sends (bob) with its model, walk and name, put the line
# bob says and the line typed into the chat list, and log out by Escape.
# A second run loses the zone peer while in the game: the rules say so on
# screen and reconnect once a zone peer is back on the port. A third plays
# in the client's window (under Xvfb when no display is set), typed in and
# walked by the window's key messages: its screenshot shows the sky, the
# terrain, ann and bob where they stand with bob's name above him, and
# both chat lines. A fourth plays the bot variant: it logs in by itself,
# walks its square and says its line. The last gives the host bad scripts.
#   run_world_game.sh VOKGAME [CASES]
# A fifth closes the window in the field and on the login screen. A sixth
# holds an arrow key long: ann stops at the field's bound, short of the
# terrain's edge.
# CASES (default "meet lost bot window close script edge") names the runs to make.
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
cd "$root"
. scripts/xvfb.sh
. scripts/children.sh
trap 'vok_stop_children; [ -n "${VOK_KEEP:-}" ] || rm -rf "$dir"; if declare -F vok_xvfb_stop >/dev/null; then vok_xvfb_stop; fi' EXIT
fail() { echo "run_world_game.sh: $*; logs follow" >&2; tail -n 15 "$run"/*.out "$run"/out.txt "$run"/vokgame.log >&2 || true; exit 1; }
# One interpreter start for every value the peers need: python is slow to
# start on a busy machine. Bob stands at (5, 0, 10) as the zone sends a
# player that is already there; he says a line on channel 0.
eval "$(python3 - <<'PY'
import hashlib, json, socket, struct, sys
sys.path.insert(0, "tools")
import voknet
bits = lambda v: struct.unpack("<i", struct.pack("<f", v))[0]
items = voknet.pack_instance(8, {41: "bob"}, [(7, bits(5.0)), (8, bits(0.0)), (9, bits(10.0)), (43, 2)])
print("bob='%s'" % json.dumps([{"key": k, "hex": v.hex()} for k, v in items]))
print("zero=%d" % bits(0.0))
print("hash=%s" % hashlib.sha256(b"saltpw").hexdigest())
print("float_table='%s'" % " ".join("%g:%d" % (x / 2, bits(x / 2)) for x in range(0, 200)))
for run in ("meet", "lost", "window", "bot", "close", "edge"):
    for role in ("zone", "gate", "login"):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        print("%s_%s_port=%d" % (run, role, s.getsockname()[1]))
        s.close()
PY
)"
said='[{"key": 0, "int": 0}, {"key": 0, "text": "bob\u0002hello ann"}]'
float_bits() { local e; for e in $float_table; do [ "${e%%:*}" = "$1" ] && echo "${e#*:}" && return; done; echo none; }

start() {  # role, port, config
  rm -f "$run/$1.port"
  vok_start "the $1 peer $run" "$run/$1.out" python3 tools/vokpeers "$1" --port-file "$run/$1.port" \
    --config "{\"port\": $2, $3}"
  vok_ready "the $1 peer $run" test -s "$run/$1.port"
}
start_zone() {
  start zone "$zone_port" "\"actor\": {\"sub\": 1, \"net_id\": 7, \"texts\": {\"41\": \"ann\"},
    \"pairs\": [[7, $zero], [8, $zero], [9, $zero], [43, 1]]},
    \"then\": {\"34\": [{\"id\": 11, \"sub\": 1, \"items\": $bob, \"once\": true},
                        {\"id\": 67, \"sub\": 0, \"items\": $said, \"once\": true}]}"
}
world() {  # name [options]: starts the peers and assembles the game in $dir/name
  run=$dir/$1
  mkdir -p "$run"
  eval "zone_port=\$${1}_zone_port gate_port=\$${1}_gate_port login_port=\$${1}_login_port"
  start_zone
  start main "$gate_port" "\"zone\": {\"ip\": \"127.0.0.1\", \"port\": $zone_port},
    \"actors\": {\"acc\": [{\"name\": \"ann\", \"state\": 0, \"unit\": 1, \"map\": 1,
      \"fields\": [{\"float\": 0}, {\"float\": 0}, {\"float\": 0}, {\"text\": \"ann\"}, {\"int\": 1}]}]}"
  start login "$login_port" "\"salt\": \"salt\", \"accounts\": {\"acc\": \"$hash\"}, \"gate_port\": $gate_port"
  python3 tools/make_world_game.py "$run" "$login_port" "${@:2}" >/dev/null
}
play() {  # ticks, script [ini]: the client in the background, a child named $game
  printf '%s\n' "$2" >"$run/play.txt"
  "$bin" --headless --ticks "$1" --tick-ms 20 --play "$run/play.txt" --display-journal "$run/journal.txt" \
    "${3:-$run/world.ini}" >"$run/out.txt" 2>"$run/vokgame.log" &
  # Filed as children.sh files its own, so that it is stopped with them.
  game="the game $run"
  vok_pid[$game]=$!
  vok_log[$game]=$run/vokgame.log
  vok_order+=("$game")
}

# ---- meeting bob, walking, chatting, back to the login screen and in again ----
case_meet() {
world meet
# A wrong password first: refused, said, and tried again.
play 1500 '0 type 0 acc
0 type 1 px
1 key enter
0 wait 15
5 type 1 pw
1 key enter
0 wait 8
5 key right 20
25 type 2 hello bob
1 key enter
5 key left 10
30 key escape
40 type 1 pw
1 key enter
60 key escape
40 key escape'
wait "${vok_pid[$game]}" || fail "the game did not end by its logout"
for want in "login: checking acc" "login: entering with ann" "net state 8" "field: logging out" "login: quitting" \
  "play: the game ended"; do
  grep -qxF "$want" "$run/out.txt" || fail "no \"$want\" in the client's output"
done
# Escape in the field logs out back to the login screen (the client goes
# on: the quit flag asks the zone for no answer) and out of the zone; the
# password typed again enters anew; Escape on the login screen ends.
[ "$(grep -c '^got 6 0 1$' "$run/zone.out")" = 2 ] || fail "the zone did not see two logouts to the login screen"
[ "$(grep -cxF 'login: entering with ann' "$run/out.txt")" = 2 ] || fail "the second login did not enter"
sed -n '/^field: logging out$/,/^login: checking acc$/p' "$run/out.txt" | grep -qxF 'net state 6' ||
  fail "the logout did not leave the client ready at the login screen"
if sed -n '/^field: logging out$/,/^login: checking acc$/p' "$run/out.txt" | grep -qxF 'net state 36'; then
  fail "the logout to the login screen entered the zone again"
fi
journal=$run/journal.txt
grep -qxF "login: refused" "$run/out.txt" || fail "the wrong password was not refused"
grep -qxF 'RenderText "the account or password is refused" font 0 at 40,240' "$journal" || fail "the refusal was not said"
grep -qxF 'UI clear 1' "$journal" || fail "the password box was not emptied after the refusal"
[ "$(grep -c '^got 172 acc \*\* -> ' "$run/login.out")" = 3 ] || fail "the login server was not asked three times"
grep -qxF 'UI set 4 "ann\n"' "$journal" || fail "the actor list did not show ann"
# Both actors get the walker's model (one group of one entity); ann plays the
# walk while she moves, and the actors stand still otherwise.
[ "$(grep -c '^AutoCreateEntityInstance #[0-9]* 42 1$' "$journal")" -ge 2 ] || fail "not every actor got its model"
grep -q '^ActAnimation #2 42 1 0 1 -1 1 0 1 -1 0$' "$journal" && [ "$(grep -c '^ActAnimation #[0-9]* 42 2 0 1 -1 2 0 1 -1 0$' "$journal")" -ge 3 ] || fail "ann does not walk, or the actors do not stand still"
# Bob stands where the zone put him, his name above him as the camera
# sees it; ann, the own actor, wears her own model, a little larger, and
# her name in gold.
grep -q '^ActTranslate #[0-9]* 42 5 1 10 ' "$journal" || fail "bob is not shown at (5, 0, 10)"
grep -q '^ActScale #2 42 3.5 3.5 3.5 ' "$journal" || fail "ann is not marked as the own actor"
grep -q '^ActScale #3 42 3.5 ' "$journal" && fail "bob is marked as the own actor"
grep -q '^RenderText "\\cFFD700;ann" font 0 at ' "$journal" || fail "ann's name is not in gold"
# Per tick: the camera stands 70 behind ann and 10 up, looking along -z;
# bob's name is where that camera sees the point 4 above him, or a line
# above ann's while hers stands in its way (she walks back west to stand
# before him, whenever he came); the names never overlap.
python3 - "$journal" <<'PY' || fail "the camera or the names are not where they belong"
import re, sys
F = 240 / 0.46630765815
ticks, cur = [], {}
for line in open(sys.argv[1], encoding="latin-1"):
    if line.startswith("tick "):
        if cur:
            ticks.append(cur)
        cur = {}
    elif m := re.match(r"CameraTranslate 0 (\S+) (\S+) (\S+)$", line):
        cur["cam"] = tuple(map(float, m.groups()))
    elif m := re.match(r'RenderText "(?:\\cFFD700;)?(ann|bob)" font 0 at (-?\d+),(-?\d+)$', line):
        cur[m.group(1)] = (int(m.group(2)), int(m.group(3)))
    elif m := re.match(r"ActTranslate #2 42 (\S+) 1 (\S+) ", line):
        cur["at"] = (float(m.group(1)), float(m.group(2)))
followed = lifted = 0
for t in ticks:
    if "cam" in t and "at" in t:
        assert t["cam"] == (t["at"][0], 10.0, t["at"][1] + 70.0), "the camera is not behind ann: %r" % (t,)
        followed += t["at"][0] > 4
    if "ann" in t and "bob" in t and "cam" in t:
        cx, _, cz = t["cam"]
        x = int(320 + (5 - cx) * F / (cz - 10)) - 12
        y = int(240 + 6 * F / (cz - 10)) - 10
        above = t.get("ann", (0, 0))[1] - 18
        assert t["bob"][0] == x and t["bob"][1] in (y, above, above - 1, above + 1), "bob's name is not over him: %r" % (t,)
        lifted += t["bob"][1] != y
        (ax, ay), (bx, by) = t["ann"], t["bob"]
        assert abs(ax - bx) >= 24 or abs(ay - by) >= 18, "the names overlap: %r" % (t,)
assert followed and lifted, "ann never walked past x 4 (%d) or bob's name never went up (%d)" % (followed, lifted)
PY
# Ann walked east: shown further east each tick, and the zone was told.
east=$(sed -n 's/^ActTranslate #2 42 \([0-9.]*\) 1 0 .*/\1/p' "$journal" | sort -g | tail -n 1)
[ "${east%%.*}" -ge 5 ] 2>/dev/null || fail "ann did not walk east ($east)"
# The zone was told her places east before her first logout.
python3 - "$run/zone.out" <<'PY' || fail "the zone was not told ann's places east"
import re, struct, sys
first = open(sys.argv[1]).read().split("got 6 0 1")[0]
xs = [struct.unpack("<f", struct.pack("<i", int(v)))[0] for v in re.findall(r"^got 14 inst 1 7 .*\bp:7:(-?\d+)", first, re.M)]
assert xs and max(xs) >= 4, "ann's places told: %s" % xs
PY
grep -qF 'UI set 3 "bob: hello ann\n"' "$journal" || fail "bob's line is not in the chat list"
grep -qF 'UI set 3 "bob: hello ann\nann: hello bob\n"' "$journal" || fail "the typed line is not in the chat list"
grep -qxF 'UI clear 2' "$journal" || fail "the chat box was not emptied"
if grep -n '^错误' "$run/vokgame.log"; then fail "the client logged errors"; fi
}

# ---- the zone lost and back ----
case_lost() {
world lost
play 3000 '0 type 0 acc
0 type 1 pw
1 key enter
0 wait 8
0 wait 37
0 wait 8
5 key escape
0 wait 6
5 key escape'
vok_ready "$game" grep -qxF "net state 8" "$run/out.txt"
kill -TERM "${vok_pid[the zone peer $run]}"
wait "${vok_pid[the zone peer $run]}" || true
vok_ready "$game" grep -qxF "field: the zone link is lost; reconnecting" "$run/out.txt"
start_zone
wait "${vok_pid[$game]}" || fail "the game did not come back and log out"
grep -qxF 'RenderText "connection lost; reconnecting" font 0 at 200,200' "$run/journal.txt" ||
  fail "the lost link was not said on screen"
grep -qxF "field: back in the game" "$run/out.txt" || fail "the rules did not see the game again"
grep -q '^got 175 acc ' "$run/zone.out" || fail "the client did not ask to reconnect"
}

# ---- in the window ----
case_window() {
world window
mkdir -p "$run/config" "$run/xdg"
chmod 700 "$run/xdg"
# A person at the keyboard: the texts are typed into the game's own boxes
# as characters, the keys are the window's key messages. Escape in the
# field goes back to the login screen; Escape there ends the client.
windowed() {  # name, script lines...: one windowed run whose shot is $run/NAME.bmp
  printf '%s\n' "${@:2}" >"$run/play.txt"
  XDG_CONFIG_HOME=$run/config XDG_RUNTIME_DIR=$run/xdg VOK_BOXES=stderr \
    "$bin" "d-$run/world.ini" --play "$run/play.txt" --screenshot "$run/$1.bmp" \
    >"$run/out.txt" 2>"$run/vokgame.log" || fail "the windowed game ($1) did not end by Escape"
  grep -qxF "screenshot $run/$1.bmp" "$run/out.txt" || fail "no screenshot was taken ($1)"
  grep -qxF "play: the game ended" "$run/out.txt" || fail "the windowed game ($1) did not end by itself"
  if grep -n '^错误\|runtime error' "$run/vokgame.log"; then fail "the windowed client logged errors ($1)"; fi
}
# The login screen: the same letters in both boxes (each with a descender);
# the password box shows them as masks.
windowed login '0 type 0 gjpqy' '0 type 1 gjpqy' '5 shot' '5 key escape'
python3 - "$run/login.bmp" "$root/tests/apps" <<'PY' || fail "the login screen does not show its boxes"
import sys
sys.path.insert(0, sys.argv[2])
from worldshot import Frame
frame = Frame(sys.argv[1])
yellow = lambda p: p[0] > 180 and p[1] > 150 and p[2] < 110
def rows(top):
    """The rows (from the box's top) holding the typed text's yellow."""
    return sorted({y - top for y in range(top - 4, top + 24) for x in range(140, 300) if yellow(frame.px(x, y))})
account, password = rows(60), rows(100)
assert account and password, "a box shows no text: %r %r" % (account, password)
# Letters with descenders reach well below where masks end.
assert password[-1] + 3 <= account[-1], "the password is not masked: rows %r against %r" % (password, account)
# A frame round each box: light rules above and below it, and each box's
# label in white before it.
light = lambda p: min(p) > 190 and max(p) - min(p) < 40
for top, bottom in ((60, 80), (100, 120)):
    for edge in (top, bottom):
        hits = max(sum(light(frame.px(x, y)) for x in range(140, 400)) for y in range(edge - 8, edge + 5))
        assert hits > 100, "no rule along the box's edge at %d (%d light pixels)" % (edge, hits)
    assert any(light(frame.px(x, y)) for x in range(40, 120) for y in range(top, bottom)), "no label at %d" % top
PY
# A short walk in the field, a chat line, a shot.
windowed field '0 type 0 acc' '0 type 1 pw' '1 key enter' '0 wait 8' '5 key right' '3 key right' '3 key enter' \
  '2 type 2 hello bob' '1 key enter' '10 shot' '5 key escape' '0 wait 6' '5 key escape'
grep -qx 'got 6 0 1' "$run/zone.out" || fail "the zone saw no logout from the window"
# The camera follows ann, 70 behind her and 10 up, looking down -z with a
# 50 degree field: a point (x, y, z) is seen at 320 + (x - ax) * f / (70 +
# az - z), 240 - (y - 10) * f / (70 + az - z), f = 514.7; a model's middle
# stands 1 above its actor's place.
python3 - "$run/field.bmp" "$root/tests/apps" <<'PY' || fail "the window does not show the world"
import sys
sys.path.insert(0, sys.argv[2])
from worldshot import F as f, Frame
frame = Frame(sys.argv[1])
px = frame.px
sky, grass = px(320, 20), px(320, 460)
assert sky[2] > 150 and sky[2] > sky[0], "no sky at the top: %r" % (sky,)
assert grass[1] > grass[0] and grass[1] > grass[2], "no grass at the bottom: %r" % (grass,)
# Ann took two steps of 0.5 east: she stands in the middle, in her own
# blue crate; bob, 4 east and 10 south of her, in another player's purple
# walker.
if not frame.own_near(320, round(240 + 9 * f / 70)):
    raise AssertionError("ann is not shown in her own crate in the middle")
if not frame.other_near(round(320 + 4 * f / 60), round(240 + 9 * f / 60)):
    raise AssertionError("bob is not shown in his walker")
# Bob's name in dark letters over him: the box the rules give it starts
# 12 pixels left of his middle, 10 above the point 4 above his place.
top = round(240 + 6 * f / 60) - 10
left = round(320 + 4 * f / 60) - 12
if not any(max(px(x, y)) < 70 for x in range(left - 5, left + 30) for y in range(top, top + 18)):
    raise AssertionError("bob's name is not shown above him")
# The chat box (from 20, 340) shows bob's line and the one typed: white
# letters on its first two lines.
for line in range(2):
    if not any(min(px(x, y)) > 200 for x in range(20, 140) for y in range(342 + 16 * line, 356 + 16 * line)):
        raise AssertionError("chat line %d is not shown" % (line + 1))
PY
# A walk of several seconds (the window's key messages step her on one
# press at a time): ann stays in the frame, in the middle, marked.
steps=()
for ((n = 0; n < 100; n++)); do steps+=('2 key right'); done
windowed walk '0 type 0 acc' '0 type 1 pw' '1 key enter' '0 wait 8' "${steps[@]}" '40 shot' '5 key escape' \
  '0 wait 6' '5 key escape'
python3 - "$run/walk.bmp" "$root/tests/apps" <<'PY' || fail "ann left the window on her walk"
import sys
sys.path.insert(0, sys.argv[2])
from worldshot import F as f, Frame
frame = Frame(sys.argv[1])
if not frame.own_near(320, round(240 + 9 * f / 70)):
    raise AssertionError("ann is not in the middle of the window after her walk")
PY
# She went far east (the zone was told her steps; a loaded machine may
# take a press and its release in one tick, which steps nothing), out of
# the view of the start.
python3 - "$run/zone.out" <<'PY' || fail "the zone was not told that ann walked far east"
import re, struct, sys
xs = [struct.unpack("<f", struct.pack("<i", int(m.group(1))))[0]
      for m in re.finditer(r"^got 14 inst 1 7 .*\bp:7:(-?\d+)", open(sys.argv[1]).read(), re.M)]
assert xs and max(xs) >= 25, "ann's places east: %s" % xs[-5:]
PY
}

# ---- a bot ----
case_bot() {
world bot --bot acc:pw
# Escape ends the run two sides and a half of the square after the entry.
play 3000 '0 wait 8
50 key escape' "$run/bot-acc/world.ini"
wait "${vok_pid[$game]}" || fail "the bot did not end by its logout"
grep -qxF "login: entering with ann" "$run/out.txt" || fail "the bot did not log in by itself"
grep -qF 'UI set 3 "ann: hello from ann\n' "$run/journal.txt" || fail "the bot said nothing"
moves=$(sed -n 's/^ActTranslate #2 42 \([-0-9.]*\) 1 \([-0-9.]*\) .*/\1 \2/p' "$run/journal.txt")
east=$(echo "$moves" | sort -g -k1 | tail -n 1 | cut -d' ' -f1)
north=$(echo "$moves" | sort -g -k2 | head -n 1 | cut -d' ' -f2)
[ "${east%%.*}" -ge 8 ] && [ "${north%%.*}" -le -8 ] || fail "the bot did not walk its square ($east, $north)"
}

# ---- the window closed ----
# A close is the game's to answer: in the field its rules log the actor out
# (the zone keeps it where it stands) and the game ends at once, without
# the second close the shell takes after its grace; on the login screen
# it ends.
# ---- the field's bound: held south (toward the camera) for long, ann
# stops at z 80, short of the terrain's edge at 128 ----
case_edge() {
world edge
play 3000 '0 type 0 acc
0 type 1 pw
1 key enter
0 wait 8
5 key down 300
330 key escape
40 key escape'
wait "${vok_pid[$game]}" || fail "the game did not end by its logout after the long walk"
south=$(sed -n 's/^ActTranslate #2 42 [-0-9.]* 1 \([0-9.]*\) .*/\1/p' "$run/journal.txt" | sort -g | tail -n 1)
python3 -c 'import sys; z = float(sys.argv[1]); sys.exit(0 if 79 <= z <= 80.5 else 1)' "${south:-0}" ||
  fail "ann did not stop at the field's bound, z 80 (her southmost place: ${south:-none})"
}

case_close() {
world close
play 3000 '0 type 0 acc
0 type 1 pw
1 key enter
0 wait 8
5 key right 10
10 close'
wait "${vok_pid[$game]}" || fail "the game did not end when its window was closed in the field"
for want in "net state 8" "window closed: leaving" "play: the game ended"; do
  grep -qxF "$want" "$run/out.txt" || fail "no \"$want\" in the client's output after the close in the field"
done
grep -qx 'got 6 0 0' "$run/zone.out" || fail "the zone saw no logout when the window was closed"
play 3000 '0 type 0 acc
3 close'
wait "${vok_pid[$game]}" || fail "the game did not end when its window was closed on the login screen"
grep -qxF "play: the game ended" "$run/out.txt" || fail "the login screen's close did not end the game"
grep -qxF "net state 8" "$run/out.txt" && fail "the login screen's close entered the game"
true
}

# ---- scripts the host refuses ----
case_script() {
run=$dir/script
mkdir -p "$run"
python3 tools/make_world_game.py "$run" 1 >/dev/null
# Each bad line, and what the refusal must say.
while IFS='|' read -r line want; do
  printf '%s\n' "$line" >"$run/play.txt"
  status=0
  "$bin" --headless --ticks 5 --play "$run/play.txt" "$run/world.ini" >"$run/out.txt" 2>"$run/err.txt" || status=$?
  [ "$status" = 1 ] || fail "the script line \"$line\" ended with status $status"
  grep -qF "$want" "$run/err.txt" || fail "the script line \"$line\" was not refused with \"$want\""
done <<'BAD'
x key enter|a delay in ticks is expected
-1 key enter|a delay in ticks is expected
0 key jump|key NAME [TICKS]
0 key enter 0|key NAME [TICKS]
0 type 256 acc|type CONTROL TEXT
0 wait eight|wait STATE
0 hop|"key", "type", "wait", "shot" or "close" is expected
BAD
"$bin" --headless --ticks 5 --play "$run/missing.txt" "$run/world.ini" >/dev/null 2>"$run/err.txt" && fail "a missing script was taken"
grep -qF "cannot read $run/missing.txt" "$run/err.txt" || fail "a missing script was not said"
}

for name in ${2:-meet lost bot window close script edge}; do "case_$name"; done
