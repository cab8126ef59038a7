#!/bin/sh
# Runs the farm for 12 ticks with vokgame's display journal and compares the
# journal with the golden one (lines starting with "#" there are its
# derivation).
#   run_game_display.sh VOKGAME GOLDEN
set -eu
bin=$1
golden=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$root/tools/make_farm_game.py" "$dir" >/dev/null
"$bin" --headless --ticks 12 --tick-ms 50 --display-journal "$dir/journal.txt" "$dir/farm.ini" >"$dir/out.txt" 2>"$dir/log.txt"
grep -v '^#' "$golden" >"$dir/want.txt"
if ! diff -u "$dir/want.txt" "$dir/journal.txt"; then
  echo "what the farm shows differs from $golden" >&2
  exit 1
fi
