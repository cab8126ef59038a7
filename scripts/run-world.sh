#!/usr/bin/env bash
# One world on loopback, on this project's own servers: the database server
# (vokdbserver, SQLite in the run folder, the demo accounts added), the zone
# server (vokserver --mode zone) linked to it with a secret made for the
# run, the Python peers for the roles this project builds no server for
# (login, main = the gate, cache, chat, billing; tools/vokpeers), one
# windowed client for the person at the keyboard (under a private Xvfb
# when no display is set) and --bots N headless clients. Everything stops
# when the windowed client ends, or on Ctrl-C.
#
#     scripts/run-world.sh [--bots N] [--no-window] [--frames N] [--screenshot FILE] [--fresh]
#
# The game is tools/make_world_game.py's (the person logs in on its login
# screen; the bots play its --bot rules, one folder each). Without that tool
# (or with VOK_WORLD_GAME=road) the road game (tools/make_road_game.py
# --stored) stands in, and the script says so: its client has no screens
# of its own, so the windowed client drives its login, enters with the
# actor "player" keeps in the database and logs out after ten ticks, which
# ends the run, and the bots enter and stay.
#
# The person at the keyboard is account "player", the bots "bot1" ... "botN"
# (password "pw" each, one actor each, kept in the run's database). The
# windowed client is handed the account as a launcher would (the game's
# settings file in the run folder, the gate's address on the command line).
# With --no-window only the servers and the bots run, until Ctrl-C. With
# --screenshot the window logs in by itself (the client drives the road as
# the launcher's hand-over names it), saves its frame in game as FILE and
# logs out, which ends the run. With --frames N (the world game only) the
# window logs in by itself on the game's own login screen, stays N frames in
# the game, saves that frame as FILE when --screenshot names one, and logs
# out, which ends the run.
#
# VOK_WORLD_DIR names the run folder (default demo/world). Its database is
# kept from one run to the next (made when missing; --fresh makes it anew),
# and one run at a time uses the folder: a second is refused before it
# writes anything. A server or peer that dies is started again,
# after a pause that doubles each time; five deaths within a minute end the
# run with a failure, saying which server and the end of its log. VOK_SERVER_BIN,
# VOK_DBSERVER_BIN and VOK_GAME_BIN name built programs (the default builds
# build/'s, showing the build tool's progress).
set -euo pipefail
cd "$(dirname "$0")/.."
vok_script=run-world.sh
bots=0 window=1 shot= frames= fresh=
usage="usage: scripts/run-world.sh [--bots N] [--no-window] [--frames N] [--screenshot FILE] [--fresh]"
while [ $# -gt 0 ]; do
  case "$1" in
    --bots)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -le 200 ] ||
        { echo "run-world.sh: --bots takes a number of bots from 0 to 200" >&2; exit 2; }
      bots=$2; shift 2 ;;
    --no-window) window=0; shift ;;
    --frames)
      [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]{0,6}$ ]] ||
        { echo "run-world.sh: --frames takes a number of frames from 1 to 9999999" >&2; exit 2; }
      frames=$2; shift 2 ;;
    --screenshot)
      [ $# -ge 2 ] || { echo "run-world.sh: --screenshot takes a file" >&2; exit 2; }
      shot=$(realpath -m "$2"); shift 2 ;;
    --fresh) fresh=fresh; shift ;;
    -h|--help)
      echo "$usage"
      cat <<'EOT'
One world on this machine's loopback: the database server, a zone server,
the Python peers, a window to play in and N bots (README, "Play the world").
  --bots N           N headless bots share the world (accounts bot1 ... botN)
  --no-window        the servers and the bots alone, until Ctrl-C
  --frames N         the window logs in as "player" by itself, stays N frames, logs out
  --screenshot FILE  the window saves a frame in the field as FILE (BMP)
  --fresh            make the world's database anew (it is kept between runs)
The world's folder is demo/world (VOK_WORLD_DIR names another).
EOT
      exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ -z "$frames" ] || [ "$window" = 1 ] || { echo "run-world.sh: --frames counts the window's frames; it does not go with --no-window" >&2; exit 2; }
say() { echo "run-world.sh: $*" >&2; }
. scripts/children.sh
. scripts/world-stack.sh
# Before anything is built or written: a second run in the same folder
# would rewrite the first one's game and inis.
world_lock "${VOK_WORLD_DIR:-demo/world}"
if [ -z "${VOK_SERVER_BIN:-}" ] || [ -z "${VOK_DBSERVER_BIN:-}" ] || [ -z "${VOK_GAME_BIN:-}" ]; then
  . scripts/build.sh
  vok_build vokserver vokdbserver vokgame
  export VOK_SERVER_BIN=${VOK_SERVER_BIN:-$PWD/build/apps/vokserver}
  export VOK_DBSERVER_BIN=${VOK_DBSERVER_BIN:-$PWD/build/apps/vokdbserver}
  export VOK_GAME_BIN=${VOK_GAME_BIN:-$PWD/build/apps/vokgame}
fi
if [ "$window" = 1 ]; then
  . scripts/xvfb.sh
  # No one sees a private display: say so, and how to play without one.
  if [ "${VOK_PRIVATE_XVFB:-0}" = 1 ] && [ -z "$shot" ] && [ -z "$frames" ]; then
    say "no display is set (DISPLAY): the window opens on a private Xvfb ($DISPLAY) that no one sees." \
      "To play here, run the servers alone (--no-window) and play with the headless client, as the run" \
      "then says; --frames N --screenshot FILE shows a frame of the field"
  fi
fi
say "writing the world game into ${VOK_WORLD_DIR:-demo/world}"
world_prepare "${VOK_WORLD_DIR:-demo/world}" $fresh
[ "$world_stand_in" = 0 ] ||
  say "the road game stands in for the world game (no screens; the client logs in, enters and leaves)"
if [ "$world_kept" = 1 ]; then
  say "the world's database is kept from the last run ($world_dir/vokdb.sqlite; --fresh makes it anew)"
else
  say "making the world's database ($world_dir/vokdb.sqlite) with the accounts and their actors"
fi
world_account player pw player
for ((n = 1; n <= bots; n++)); do world_account "bot$n" pw "bot$n"; done
say "starting the database server, the peers and the zone server"
world_keep=1
world_servers
say "world in $world_dir: database 127.0.0.1:$world_db_port, zone 127.0.0.1:$world_zone_port," \
  "login 127.0.0.1:$world_login_port, gate 127.0.0.1:$world_gate_port; logs there;" \
  "a server or peer that dies is started again"

# A bot stays in the world until the run ends (the most ticks the client
# takes), then leaves through the game's logout.
# The world game's bots play by their own rules (its --bot variant: the
# account is in the rules), walking and chatting. One making writes every
# bot's folder (bots/bot-ACCOUNT).
if [ "$world_stand_in" = 0 ] && [ "$bots" -gt 0 ]; then
  bot_args=()
  for ((n = 1; n <= bots; n++)); do bot_args+=(--bot "bot$n:pw"); done
  python3 tools/make_world_game.py "$world_dir/bots" "$world_login_port" "${bot_args[@]}" >/dev/null 2>"$world_dir/make.log" ||
    world_make_failed
fi
for ((n = 1; n <= bots; n++)); do
  if [ "$world_stand_in" = 1 ]; then
    vok_start "bot $n" "$world_dir/bot$n.log" "$VOK_GAME_BIN" --headless --ticks 10000000 --tick-ms 50 \
      --road "bot$n:pw" --road-stay 9999000 "$world_ini"
  else
    vok_start "bot $n" "$world_dir/bot$n.log" "$VOK_GAME_BIN" --headless --ticks 10000000 --tick-ms 50 \
      --play /dev/null "$world_dir/bots/bot-bot$n/world.ini"
  fi
done

if [ "$window" = 0 ]; then
  # A person's walk for the headless client: log in, walk right, log out
  # (Escape), and close the window should the game still run.
  if [ "$world_stand_in" = 0 ]; then
    printf '%s\n' '0 type 0 player' '0 type 1 pw' '1 key enter' '0 wait 8' '5 key right 20' '30 key escape' '40 close' \
      >"$world_dir/walk.play"
    say "to play as \"player\" without a window (apps/vokgame/PlayScript.h gives a script's lines):" \
      "$VOK_GAME_BIN --headless --ticks 2000 --play $world_dir/walk.play $world_ini"
  fi
  echo "run-world.sh: $bots bot(s) in the world; stop it with Ctrl-C" >&2
  vok_serve "the zone server" || true
  exit 0
fi
config=$world_dir/config
mkdir -p "$config/VOK Game Studio" "$world_dir/run"
chmod 700 "$world_dir/run"
settings="$config/VOK Game Studio/$(basename "$world_ini")"
rm -f "$settings"
drive=() handover=()
# The launcher's hand-over (a settings file, this user's alone inside the run
# folder, naming the account and its password as the ticket) is only for a
# window that drives the road by itself: a handed-over client skips the
# login server, so the world game's own login screen would wait for it.
hand_over() {
  (umask 077; printf '[Settings]\nUserHandle=player\nOneTimePwd=pw\n' >"$settings")
  handover=("m-127.0.0.1:$world_gate_port")
}
if [ "$world_stand_in" = 1 ] && [ -z "$shot" ]; then hand_over; drive=(--drive-road); fi
if [ -n "$frames" ]; then
  [ "$world_stand_in" = 0 ] || { echo "run-world.sh: --frames needs the world game (tools/make_world_game.py)" >&2; exit 2; }
  # Typed in as a person would; the frame count starts in the game.
  {
    printf '%s\n' '0 type 0 player' '0 type 1 pw' '1 key enter' '0 wait 8'
    # Escape in the field goes back to the login screen; there it ends.
    if [ -n "$shot" ]; then printf '%s shot\n1 key escape\n' "$frames"; else printf '%s key escape\n' "$frames"; fi
    printf '0 wait 6\n1 key escape\n'
  } >"$world_dir/frames.play"
  # The game's own login screen takes the account, not a launcher.
  drive=(--play "$world_dir/frames.play")
  [ -z "$shot" ] || drive+=(--screenshot "$shot")
elif [ -n "$shot" ]; then
  hand_over
  drive=(--drive-road --screenshot "$shot")
fi
if [ "$world_stand_in" = 0 ] && [ -z "$shot" ] && [ -z "$frames" ]; then
  echo "run-world.sh: log in as \"player\", password \"pw\"; Escape logs out to the login screen, and Escape there ends; close the window or stop it with Ctrl-C" >&2
else
  echo "run-world.sh: the window is the account \"player\"; close it or stop it with Ctrl-C" >&2
fi
# In the background, as the servers are: a keeper that gives up stops the
# run, which a client in the foreground would hold off until it ended.
XDG_CONFIG_HOME=$config XDG_RUNTIME_DIR=$world_dir/run VOK_BOXES=stderr \
  "$VOK_GAME_BIN" "d-$world_ini" ${handover[@]+"${handover[@]}"} ${drive[@]+"${drive[@]}"} >"$world_dir/vokgame.out" 2>"$world_dir/vokgame.log" &
vok_pid[the window]=$! vok_log[the window]=$world_dir/vokgame.log
vok_order+=("the window")
status=0
vok_serve "the window" || status=$?
# A Ctrl-C is how a run ends, not a failure.
[ "$vok_stopping" = 0 ] && [ "$status" != 130 ] || exit 0
[ "$status" = 0 ] || { echo "run-world.sh: the windowed client ended with status $status; its log: $world_dir/vokgame.log" >&2; tail -n 15 "$world_dir/vokgame.log" >&2; }
exit "$status"
