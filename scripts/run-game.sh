#!/usr/bin/env bash
# Assembles the farm, the runtime's headless demo game, into demo/game/farm
# (tools/make_farm_game.py, through tools/make_gamedata.py) and runs it with
# vokgame on a stepped clock: the rules' log lines, then every live instance.
#
#     scripts/run-game.sh [--ticks N] [--tick-ms M]
#
# VOK_GAME_BIN names a built vokgame (the default builds build/'s);
# VOK_GAME_DIR the folder the game is assembled in. The runtime's own log
# goes to vokgame.log in that folder.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
ticks=40
tick_ms=50
while [ $# -gt 0 ]; do
  case "$1" in
    --ticks) ticks=${2:?--ticks needs a count}; shift 2 ;;
    --tick-ms) tick_ms=${2:?--tick-ms needs milliseconds}; shift 2 ;;
    *) echo "usage: scripts/run-game.sh [--ticks N] [--tick-ms M]" >&2; exit 2 ;;
  esac
done
bin=${VOK_GAME_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokgame
  bin=$PWD/build/apps/vokgame
fi
dir=${VOK_GAME_DIR:-demo/game/farm}
# What the run writes (its log, the game's saves) is its owner's alone; a
# log left by an earlier run keeps its mode when written over.
umask 077
python3 tools/make_farm_game.py "$dir" >/dev/null
rm -f "$dir/vokgame.log"
if ! "$bin" --headless --ticks "$ticks" --tick-ms "$tick_ms" "$dir/farm.ini" 2>"$dir/vokgame.log"; then
  echo "run-game.sh: vokgame failed; its log is $dir/vokgame.log" >&2
  tail -n 20 "$dir/vokgame.log" >&2
  exit 1
fi
