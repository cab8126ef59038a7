#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on the bundled data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vokdemo
mkdir -p build/run && cd build/run
exec ../apps/vokdemo "$@"
