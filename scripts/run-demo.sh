#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on the bundled data: the
# game window with a lit scene drawn through the multimedia driver. Without a
# display it starts a private Xvfb and, unless told otherwise, draws 120
# frames and saves the last one as build/run/vokdemo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vokdemo
mkdir -p build/run && cd build/run
args=("$@")
if [ -z "${DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$displayfile")"
  [ ${#args[@]} -gt 0 ] || args=(--frames 120 --screenshot vokdemo.png)
fi
../apps/vokdemo "${args[@]}"
