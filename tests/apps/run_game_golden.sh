#!/bin/sh
# Runs the farm through scripts/run-game.sh with the built vokgame and
# compares its output with the golden story (lines starting with "#" there
# are its derivation).
#   run_game_golden.sh VOKGAME GOLDEN
set -eu
bin=$1
golden=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A log an earlier run left readable by all is not kept so.
: >"$dir/vokgame.log"
chmod 644 "$dir/vokgame.log"
VOK_GAME_BIN=$bin VOK_GAME_DIR=$dir "$root/scripts/run-game.sh" --ticks 40 --tick-ms 50 >"$dir/out.txt"
[ "$(stat -c %a "$dir/vokgame.log")" = 600 ] || { echo "vokgame.log is not its owner's alone" >&2; exit 1; }
grep -v '^#' "$golden" >"$dir/want.txt"
if ! diff -u "$dir/want.txt" "$dir/out.txt"; then
  echo "the farm's story differs from $golden" >&2
  exit 1
fi
# The level change runs once and the flock comes back as it was saved.
[ "$(grep -c '^meadow: the flock is on its way$' "$dir/out.txt")" -eq 1 ]
saved=$(sed -n 's/^clock: saved //p' "$dir/out.txt" | sort)
arrived=$(sed -n 's/^meadow: arrived //p' "$dir/out.txt" | sort)
[ -n "$saved" ] && [ "$saved" = "$arrived" ]
