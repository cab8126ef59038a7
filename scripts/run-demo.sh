#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game's level (demo/game; --engine:
# the engine's own scene of demo/data) in the game window. Without a
# display it starts a private Xvfb and, unless told otherwise, draws 120
# frames and saves the last one as build/run/vokdemo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vokdemo
mkdir -p build/run && cd build/run
args=("$@")
VOK_PRIVATE_XVFB=""
. ../../scripts/xvfb.sh
if [ -n "$VOK_PRIVATE_XVFB" ] && [ ${#args[@]} -eq 0 ]; then
  args=(--frames 120 --screenshot vokdemo.png)
fi
../apps/vokdemo "${args[@]}"
