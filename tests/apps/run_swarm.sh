#!/bin/sh
# A small swarm against the Python zone peer serving a crowd: every client
# enters (by 171, then by 15), walks, and each one's changes reach the peer
# and come back; nothing is refused or lost. Among the first swarm two full
# headless runtimes of the moving game walk the whole road in (by 171) and
# move by their own rules.
#   run_swarm.sh VOKSWARM VOKGAME
set -eu
bin=$1
game_bin=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
peer=
cleanup() { [ -n "$peer" ] && kill "$peer" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
python3 "$root/apps/vokswarm/make_swarm_game.py" "$dir/game" >/dev/null
fail() { echo "run_swarm: $*" >&2; exit 1; }
. "$root/tests/apps/until.sh"
fail=0
for row in "171 20" "15 6"; do
  set -- $row
  enter=$1 clients=$2
  rm -f "$dir/zone.port"
  python3 "$root/tools/vokpeers" zone --port-file "$dir/zone.port" \
    --config '{"many": true, "actor": {"net_id": 5000}}' >"$dir/zone.out" 2>&1 &
  peer=$!
  until_true "port file of the zone peer" test -s "$dir/zone.port"
  port=$(cat "$dir/zone.port")
  games=
  if [ "$enter" = 171 ]; then
    python3 "$root/apps/vokswarm/swarm_games.py" --zone "127.0.0.1:$port" --count 2 --vokgame "$game_bin" \
      --folder "$dir/games" --stay 10 >"$dir/games.out" 2>&1 &
    games=$!
  fi
  "$bin" --zone "127.0.0.1:$port" --clients "$clients" --seconds 3 --enter "$enter" --stats "$dir/stats" \
    "$dir/game" >"$dir/swarm.out" 2>"$dir/swarm.err"
  if [ -n "$games" ] && ! wait "$games"; then
    echo "the headless runtimes did not all enter: $(cat "$dir/games.out")" >&2; fail=1
  fi
  kill "$peer"; wait "$peer" 2>/dev/null || true; peer=
  figure() { awk -v k="$1" '$1 == k { print $2 }' "$dir/stats"; }
  for key in entered moved echoed; do
    if [ "$(figure $key)" != "$clients" ]; then
      echo "entry $enter: $key $(figure $key) of $clients clients" >&2; fail=1
    fi
  done
  for key in refused lost; do
    if [ "$(figure $key)" != 0 ]; then echo "entry $enter: $key $(figure $key)" >&2; fail=1; fi
  done
  # Every client entered once at the peer and every one's walk arrived.
  entries=$(grep -c "^got $enter " "$dir/zone.out" || true)
  walkers=$(grep "^got 14 inst 0 " "$dir/zone.out" | awk '{ print $5 }' | sort -u | wc -l)
  # The runtimes entered by 171 too and walked as well.
  if [ -n "$games" ]; then
    entries=$((entries - 2))
    walkers=$((walkers - 2))
  fi
  if [ "$entries" != "$clients" ] || [ "$walkers" != "$clients" ]; then
    echo "entry $enter: the peer saw $entries entries and walks of $walkers clients, not $clients" >&2; fail=1
  fi
  # Each walker stays in the square and steps at most a step per move (two
  # moves may share a message when a send waits for the send-unite time).
  python3 - "$dir/zone.out" "$(figure side)" <<'PY' || fail=1
import struct, sys
side, last, bad = float(sys.argv[2]), {}, []
for line in open(sys.argv[1]):
    f = line.split()
    if f[:4] != ["got", "14", "inst", "0"]:
        continue
    pairs = dict((int(k), int(v)) for _, k, v in (p.split(":") for p in f[5:] if p.startswith("p:")))
    if 7 not in pairs or 9 not in pairs or 8 not in pairs:
        continue  # a headless runtime's rule moves x alone
    x, z = (struct.unpack("<f", struct.pack("<I", pairs[k] & 0xFFFFFFFF))[0] for k in (7, 9))
    if not (0 <= x <= side and 0 <= z <= side):
        bad.append("walker %s at (%g, %g) outside [0, %g]" % (f[4], x, z, side))
    if f[4] in last and ((x - last[f[4]][0]) ** 2 + (z - last[f[4]][1]) ** 2) ** 0.5 > 2.0 + 1e-3:
        bad.append("walker %s jumped from %s to (%g, %g)" % (f[4], last[f[4]], x, z))
    last[f[4]] = (x, z)
if bad or not last:
    print("\n".join(bad[:5]) or "no walker's position came", file=sys.stderr)
    sys.exit(1)
PY
  if [ "$fail" != 0 ]; then cat "$dir/swarm.out" >&2; tail -n 20 "$dir/zone.out" >&2; exit 1; fi
done

# A swarm whose server is not there yet: each client's failed entry is
# followed by a pause that grows (a few attempts, not one a tick), and once
# the peer listens every client enters, from the source address the swarm
# was given. The swarm is stopped once all are in (its --seconds only a
# bound).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
clients=4
rm -f "$dir/stats" "$dir/stats.entered"
"$bin" --zone "127.0.0.1:$port" --clients $clients --seconds "$wait_s" --source 127.0.0.9 --stats "$dir/stats" \
  "$dir/game" >"$dir/swarm.out" 2>"$dir/swarm.err" &
swarm=$!
# The swarm's first count of its clients in comes after its first tick, by
# which every client has tried once.
until_true "first count of the swarm's clients" test -s "$dir/stats.entered"
python3 "$root/tools/vokpeers" zone --port-file "$dir/zone.port" \
  --config "{\"many\": true, \"port\": $port, \"actor\": {\"net_id\": 7000}}" >"$dir/zone.out" 2>&1 &
peer=$!
all_in() { grep -q "^entered $clients\$" "$dir/stats.entered" || ! kill -0 "$swarm" 2>/dev/null; }
until_true "entry of all $clients clients" all_in
kill "$swarm" 2>/dev/null || true
wait "$swarm" || { echo "the swarm failed: $(cat "$dir/swarm.err")" >&2; exit 1; }
kill "$peer"; wait "$peer" 2>/dev/null || true; peer=
figure() { awk -v k="$1" '$1 == k { print $2 }' "$dir/stats"; }
if [ "$(figure entered)" != "$clients" ]; then
  echo "after the server came: entered $(figure entered) of $clients" >&2; cat "$dir/swarm.out" >&2; exit 1
fi
# Each client failed at least once while nobody listened, and at most
# seven times in 30 s (pauses of 0.5, 1, 2, 4, 8, 8 s...); a retry every
# 25 ms tick would be forty a second.
away=$(figure turned_away)
if [ "$away" -lt "$clients" ] || [ "$away" -gt $((clients * 7)) ]; then
  echo "turned away $away times for $clients clients" >&2; cat "$dir/swarm.out" >&2; exit 1
fi
if [ "$(figure lost)" != 0 ] || [ "$(figure refused)" != 0 ]; then cat "$dir/swarm.out" >&2; exit 1; fi
