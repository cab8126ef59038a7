#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game's level (demo/game; --engine:
# the engine's own scene of demo/data) in the game window. Without a
# display it starts a private Xvfb and, unless told otherwise, draws 120
# frames (VOK_DEMO_FRAMES) and saves the last one as build/run/vokdemo.png;
# with options but no --frames it draws as many, as no one can close a
# window on a private display. Paths given to --game, --ini, --screenshot
# and --shot are taken from the folder the command was typed in.
#
# VOK_DEMO_BIN names a built vokdemo (the default builds build/'s).
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
here=$PWD
cd "$(dirname "$0")/.."
bin=${VOK_DEMO_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokdemo
  bin=$PWD/build/apps/vokdemo
fi
args=()
frames=0
default_frames=${VOK_DEMO_FRAMES:-120}
case "$default_frames" in ''|*[!0-9]*) echo "run-demo.sh: VOK_DEMO_FRAMES must be a number of frames" >&2; exit 2 ;; esac
while [ $# -gt 0 ]; do
  case "$1" in
    --game|--ini|--screenshot)
      [ $# -ge 2 ] || { echo "run-demo.sh: $1 needs a path" >&2; exit 2; }
      path=$2
      case "$path" in /*) ;; *) path=$here/$path ;; esac
      args+=("$1" "$path")
      shift 2 ;;
    --shot)
      [ $# -ge 3 ] || { echo "run-demo.sh: --shot needs a frame count and a path" >&2; exit 2; }
      path=$3
      case "$path" in /*) ;; *) path=$here/$path ;; esac
      args+=("$1" "$2" "$path")
      shift 3 ;;
    --frames) frames=1; args+=("$1"); shift ;;
    *) args+=("$1"); shift ;;
  esac
done
mkdir -p build/run && cd build/run
VOK_PRIVATE_XVFB=""
. ../../scripts/xvfb.sh
if [ -n "$VOK_PRIVATE_XVFB" ]; then
  if [ ${#args[@]} -eq 0 ]; then
    args=(--frames "$default_frames" --screenshot vokdemo.png)
  elif [ "$frames" = 0 ]; then
    args+=(--frames "$default_frames")
  fi
fi
"$bin" "${args[@]}"
