# Sourced after scripts/children.sh by scripts/run-world.sh and the tests
# that run the world: the server side of one world on loopback, in one run
# folder. The database server (vokdbserver, SQLite in the folder) keeps the
# accounts and their actors; the zone server (vokserver --mode zone) links
# to it with a link secret made for the run; the Python peers of
# tools/vokpeers play the roles this project builds no server for: login
# (checking the accounts the database server keeps), main (the gate: the
# actor list is the database server's, and every client is sent to our
# zone server), cache, chat and billing.
#
#     world_lock DIR             # this run's alone, or refused (before anything is written)
#     world_prepare DIR [fresh]  # the game, the secret and both inis
#     world_account NAME PW ACTOR  # an account with one actor (before world_servers)
#     world_servers              # the database server, the peers, the zone server
#     world_zone_start           # (again) the zone server, on the same port
#
# The database (DIR/vokdb.sqlite) is kept from one run to the next: it is
# made when missing, or afresh with "fresh"; world_kept is 1 when it was
# there. An account the kept database holds keeps its actor (world_account
# makes none). With world_zone_keep=1 (before world_servers) the zone
# server is started again whenever it dies, on the same port (its pid in
# DIR/zone.pid); a server that dies before it runs is not.
#
# The game is tools/make_world_game.py's when that tool exists, else the
# road game (tools/make_road_game.py --stored) stands in; world_ini and
# world_ugd name the client ini and the start game, world_stand_in is 1 for
# the road game (also with VOK_WORLD_GAME=road). VOK_SERVER_BIN and VOK_DBSERVER_BIN name the built servers;
# VOK_WORLD_HASH_ROUNDS the password hash rounds of the accounts made here
# (default 120000; a test takes the least the server allows, 1000).
# VOK_ZONE_STATS=FILE has the zone server write its tick figures there
# (vokserver --stats: once a second and at exit), and VOK_ZONE_CPU=N pins it
# to that processor, as a measurement of the world's tick wants.

world_free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Two runs in one folder would rewrite each other's game, inis and secret:
# the second is refused before it writes anything. The lock is an open file
# the run and its children hold; it goes with the last of them.
world_lock() {
  mkdir -p "$1"
  exec {world_lock_fd}>>"$1/run.lock"
  flock -n "$world_lock_fd" || {
    echo "$vok_script: another run is using $1; stop it first, or give this one a folder of its own (VOK_WORLD_DIR)" >&2
    exit 1
  }
}

world_prepare() {
  world_dir=$1
  mkdir -p "$world_dir"
  world_dir=$(cd "$world_dir" && pwd)
  world_kept=0
  if [ "${2:-}" = fresh ]; then
    rm -f "$world_dir/vokdb.sqlite"*
  elif [ -s "$world_dir/vokdb.sqlite" ]; then
    world_kept=1
  fi
  world_zone_port=$(world_free_port)
  world_gate_port=$(world_free_port)
  world_login_port=$(world_free_port)
  world_db_port=$(world_free_port)
  if [ -f tools/make_world_game.py ] && [ "${VOK_WORLD_GAME:-world}" != road ]; then
    python3 tools/make_world_game.py "$world_dir" "$world_login_port" >/dev/null
    world_ini=$world_dir/world.ini world_ugd=$world_dir/world.ugd world_stand_in=0
  else
    python3 tools/make_road_game.py "$world_dir" "$world_login_port" --stored >/dev/null
    world_ini=$world_dir/road.ini world_ugd=$world_dir/road.ugd world_stand_in=1
  fi
  local secret
  secret=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
  # The secret is read by whoever may link (the file's owner), never printed.
  (
    umask 077
    rm -f "$world_dir/link.secret" "$world_dir/db.ini" "$world_dir/zone.ini" "$world_dir/accounts.log"
    printf '%s\n' "$secret" >"$world_dir/link.secret"
    printf '[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=%s\nLinkSecret=%s\nHashRounds=%s\n[Project]\nProjectID=0\n[Store]\nKind=sqlite\nFile=vokdb.sqlite\n' \
      "$world_db_port" "$secret" "${VOK_WORLD_HASH_ROUNDS:-120000}" >"$world_dir/db.ini"
  )
}

world_account() {
  local out
  # A kept database's account stays as it is, with its actor.
  if ! out=$(printf '%s\n' "$2" | "$VOK_DBSERVER_BIN" --add-account "$1" "$world_dir/db.ini" "$world_ugd" 2>&1); then
    printf '%s\n' "$out" >>"$world_dir/accounts.log"
    case "$out" in *"account $1 exists"*) return 0 ;; esac
    echo "$vok_script: account $1 could not be added; see $world_dir/accounts.log" >&2
    exit 1
  fi
  printf '%s\n' "$out" >>"$world_dir/accounts.log"
  world_actors+=("$1:$2:$3")
}
world_actors=()

world_servers() {
  local role config a
  rm -f "$world_dir"/*.port
  vok_start "the database server" "$world_dir/db.log" "$VOK_DBSERVER_BIN" --port-file "$world_dir/db.port" \
    "$world_dir/db.ini" "$world_ugd"
  vok_ready "the database server" test -s "$world_dir/db.port"
  # The actors are made as a new-actor request makes them, with the stored
  # slots in class order: the road game's name and id (numbered by the
  # server); the world game's position (a row of walkers, a step apart, in
  # front of the field's crates), name and id.
  local values n=0
  for a in ${world_actors[@]+"${world_actors[@]}"}; do
    IFS=: read -r acc pw actor <<<"$a"
    values="@name 0"
    [ "$world_stand_in" = 1 ] || values="$((2 * n)).0 0.0 10.0 @name 0"
    n=$((n + 1))
    # shellcheck disable=SC2086 # the values are words
    printf '%s\n' "$pw" | python3 tools/dbclient.py --make "$world_db_port" "$world_ugd" "$acc" "$actor" $values >>"$world_dir/accounts.log" 2>&1 ||
      { echo "$vok_script: actor $actor of $acc could not be made; see $world_dir/accounts.log" >&2; exit 1; }
  done
  for role in cache chat billing; do
    config='{"many": true}'
    # The chat peer serves the zone server's chat link, not clients.
    [ "$role" = chat ] && config='{"many": true, "zone": true}'
    vok_start "the $role peer" "$world_dir/$role.out" python3 tools/vokpeers "$role" --port-file "$world_dir/$role.port" --config "$config"
  done
  vok_start "the main peer" "$world_dir/main.out" python3 tools/vokpeers main --port-file "$world_dir/main.port" --config \
    '{"many": true, "port": '"$world_gate_port"', "zone": {"ip": "127.0.0.1", "port": '"$world_zone_port"', "unit": 1, "map": 1},
      "db": {"port": '"$world_db_port"', "game": "'"$world_ugd"'", "secret_file": "'"$world_dir/link.secret"'"}}'
  vok_start "the login peer" "$world_dir/login.out" python3 tools/vokpeers login --port-file "$world_dir/login.port" --config \
    '{"many": true, "port": '"$world_login_port"', "account_db": "'"$world_dir/vokdb.sqlite"'", "gate_port": '"$world_gate_port"'}'
  for role in cache chat billing main login; do vok_ready "the $role peer" test -s "$world_dir/$role.port"; done
  (
    umask 077
    {
      printf '[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=%s\nUGDFile=%s\nOnlyStart=false\n' "$world_zone_port" "$(basename "$world_ugd")"
      printf '[Debug]\nUpdateTimer=50\n[HeartBeat]\nHeartBeatTime=30\nMaxResponseTime=120\n'
      # How long a logged-out actor the rules leave is kept before the zone
      # saves it (the server's default when unset; the tests shorten it).
      [ -z "${VOK_ZONE_LEFT_GRACE_MS:-}" ] || printf '[Other]\nLeftUserGraceMs=%s\n' "$VOK_ZONE_LEFT_GRACE_MS"
      printf '[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=%s\nLinkSecret=%s\n' "$world_db_port" "$(head -n 1 "$world_dir/link.secret")"
      printf '[MainServer]\nMainServerIp=127.0.0.1\nMainServerPort=%s\n' "$(cat "$world_dir/main.port")"
      # No GM server runs: its link is named and never answers.
      printf '[GMServer]\nGmServerIp=127.0.0.1\nGmServerPort=1\n'
      printf '[CacheServer]\nCacheServerIp=127.0.0.1\nCacheServerPort=%s\n' "$(cat "$world_dir/cache.port")"
      printf '[LoginServer]\nLoginServerIp=127.0.0.1\nLoginServerPort=%s\n' "$world_login_port"
      printf '[ChargeServer]\nChargeSvrIp=127.0.0.1\nChargeSvrPort=%s\n' "$(cat "$world_dir/billing.port")"
      printf '[ChatServer]\nChatServerIp=127.0.0.1\nChatServerPort=%s\n' "$(cat "$world_dir/chat.port")"
    } >"$world_dir/zone.ini"
  )
  world_zone_start
}

# Each start logs to a file of its own (zone.log, then zone.2.log, ...), so
# what a killed server wrote stays to be read.
world_zone_runs=0
world_zone_keep=0
world_zone_start() {
  if [ "$world_zone_keep" = 1 ]; then
    world_zone_log=$world_dir/zone.log
    # The last run's logs say "server running" too: left there, the wait
    # below would pass before this run's server is up, and a Ctrl-C then
    # could come while the keeper is still starting it.
    rm -f "$world_dir"/zone.log "$world_dir"/zone.[0-9]*.log
    # What the keeper says about a restart goes where the run's own
    # messages go; the server's output, and the shell's own word on a
    # killed child, to the logs.
    exec {world_say_fd}>&2
    vok_start "the zone server" "$world_dir/zone-keeper.log" world_zone_keeper
    vok_ready "the zone server" grep -q "server running" "$world_zone_log"
    return
  fi
  world_zone_runs=$((world_zone_runs + 1))
  world_zone_log=$world_dir/zone.log
  [ "$world_zone_runs" = 1 ] || world_zone_log=$world_dir/zone.$world_zone_runs.log
  local pin=() stats=()
  [ -z "${VOK_ZONE_CPU:-}" ] || pin=(taskset -c "$VOK_ZONE_CPU")
  [ -z "${VOK_ZONE_STATS:-}" ] || stats=(--stats "$VOK_ZONE_STATS")
  vok_start "the zone server" "$world_zone_log" ${pin[@]+"${pin[@]}"} "$VOK_SERVER_BIN" --mode zone \
    ${stats[@]+"${stats[@]}"} "$world_dir/zone.ini" "$world_ugd"
  vok_ready "the zone server" grep -q "server running" "$world_zone_log"
}

# The zone server, started again each time it dies (ends with a status
# other than 0) once it has run. A SIGTERM stops the server and the keeper.
world_zone_keeper() {
  local p='' stop=0 status runs=0 log pin=() stats=()
  trap 'stop=1; [ -z "$p" ] || kill -TERM "$p" 2>/dev/null' TERM
  [ -z "${VOK_ZONE_CPU:-}" ] || pin=(taskset -c "$VOK_ZONE_CPU")
  [ -z "${VOK_ZONE_STATS:-}" ] || stats=(--stats "$VOK_ZONE_STATS")
  while :; do
    runs=$((runs + 1))
    log=$world_dir/zone.log
    [ "$runs" = 1 ] || log=$world_dir/zone.$runs.log
    ${pin[@]+"${pin[@]}"} "$VOK_SERVER_BIN" --mode zone ${stats[@]+"${stats[@]}"} "$world_dir/zone.ini" "$world_ugd" >"$log" 2>&1 &
    p=$!
    # A SIGTERM that came while it was being started stops it too.
    [ "$stop" = 0 ] || kill -TERM "$p" 2>/dev/null || true
    echo "$p" >"$world_dir/zone.pid"
    # A wait a signal breaks off is waited again, until the server is gone.
    status=0
    wait "$p" || status=$?
    while kill -0 "$p" 2>/dev/null; do
      status=0
      wait "$p" || status=$?
    done
    [ "$stop" = 0 ] || exit 0
    # An orderly end is a stop, not a death: a Ctrl-C reaches the server
    # with the terminal's whole process group, before the run's SIGTERM
    # reaches the keeper.
    [ "$status" != 0 ] || exit 0
    if ! grep -q "server running" "$log"; then
      echo "the zone server ended at start (exit status $status); the last lines of $log:" >&2
      tail -n 15 "$log" >&2
      exit 1
    fi
    echo "$vok_script: the zone server ended (exit status $status; its log: $log); starting it again" >&"$world_say_fd"
  done
}
