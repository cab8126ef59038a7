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
# makes none). With world_keep=1 (before world_servers) the zone server,
# the database server and the peers are each started again whenever they
# end unasked, on the same port (their pids in DIR/zone.pid, DIR/db.pid,
# DIR/cache.pid, ...); world_keeper below says when a keeper gives up.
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

# Its Python says nothing: a Ctrl-C while it starts would print a traceback.
world_free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null; }

# Two runs in one folder would rewrite each other's game, inis and secret:
# the second is refused before it writes anything. The lock is an open file
# the run and its children hold; it goes with the last of them.
world_lock() { vok_lock "$1" "the world's folder" VOK_WORLD_DIR; }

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
  # The makers' own words go to a log, said only when they fail: a Ctrl-C
  # that ends one ends the run quietly (scripts/children.sh).
  if [ -f tools/make_world_game.py ] && [ "${VOK_WORLD_GAME:-world}" != road ]; then
    python3 tools/make_world_game.py "$world_dir" "$world_login_port" >/dev/null 2>"$world_dir/make.log" ||
      world_make_failed
    world_ini=$world_dir/world.ini world_ugd=$world_dir/world.ugd world_stand_in=0
  else
    python3 tools/make_road_game.py "$world_dir" "$world_login_port" --stored >/dev/null 2>"$world_dir/make.log" ||
      world_make_failed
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

world_make_failed() {
  echo "$vok_script: the game could not be written into $world_dir; the last lines of $world_dir/make.log:" >&2
  tail -n 15 "$world_dir/make.log" | sed 's/^/  /' >&2
  exit 1
}

world_account() {
  local out
  # A kept database's account stays as it is, with its actor.
  if ! out=$(printf '%s\n' "$2" | "$VOK_DBSERVER_BIN" --add-account "$1" "$world_dir/db.ini" "$world_ugd" 2>&1); then
    printf '%s\n' "$out" >>"$world_dir/accounts.log"
    case "$out" in *"account $1 exists"*) return 0 ;; esac
    {
      echo "$vok_script: account $1 could not be added to the world's database $world_dir/vokdb.sqlite; the database server said:"
      printf '%s\n' "$out" | tail -n 5 | sed 's/^/  /'
      # A kept database that cannot be read is the likely cause.
      [ "$world_kept" = 0 ] ||
        echo "$vok_script: if that database is damaged, scripts/run-world.sh --fresh makes it anew (its accounts and actors are lost)"
    } >&2
    exit 1
  fi
  printf '%s\n' "$out" >>"$world_dir/accounts.log"
  world_actors+=("$1:$2:$3")
}
world_actors=()

world_servers() {
  local role config a
  rm -f "$world_dir"/*.port
  local db=("$VOK_DBSERVER_BIN" --port-file "$world_dir/db.port" "$world_dir/db.ini" "$world_ugd")
  if [ "$world_keep" = 1 ]; then
    world_keep_start "the database server" db.log 'test -s "$world_dir/db.port"' "${db[@]}"
  else
    vok_start "the database server" "$world_dir/db.log" "${db[@]}"
  fi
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
    config='{"many": true, "port": '"$(world_free_port)"
    # The chat peer serves the zone server's chat link, not clients.
    [ "$role" = chat ] && config+=', "zone": true'
    world_peer "$role" "$config}"
  done
  world_peer main '{"many": true, "port": '"$world_gate_port"', "zone": {"ip": "127.0.0.1", "port": '"$world_zone_port"', "unit": 1, "map": 1},
      "db": {"port": '"$world_db_port"', "game": "'"$world_ugd"'", "secret_file": "'"$world_dir/link.secret"'"}}'
  world_peer login \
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

# A peer of tools/vokpeers on its own port (in CONFIG), so that one started
# again is found where the first was; ready once its port file is written.
world_peer() {  # ROLE CONFIG
  local command=(python3 tools/vokpeers "$1" --port-file "$world_dir/$1.port" --config "$2")
  if [ "$world_keep" = 1 ]; then
    world_keep_start "the $1 peer" "$1.out" 'test -s "$world_dir/'"$1"'.port"' "${command[@]}"
  else
    vok_start "the $1 peer" "$world_dir/$1.out" "${command[@]}"
  fi
}

# Each start logs to a file of its own (zone.log, then zone.2.log, ...), so
# what a killed server wrote stays to be read.
world_zone_runs=0
world_keep=0
world_zone_start() {
  local pin=() stats=()
  [ -z "${VOK_ZONE_CPU:-}" ] || pin=(taskset -c "$VOK_ZONE_CPU")
  [ -z "${VOK_ZONE_STATS:-}" ] || stats=(--stats "$VOK_ZONE_STATS")
  local command=(${pin[@]+"${pin[@]}"} "$VOK_SERVER_BIN" --mode zone ${stats[@]+"${stats[@]}"} "$world_dir/zone.ini" "$world_ugd")
  world_zone_log=$world_dir/zone.log
  if [ "$world_keep" = 1 ]; then
    world_keep_start "the zone server" zone.log 'grep -qs "server running" "$log"' "${command[@]}"
  else
    world_zone_runs=$((world_zone_runs + 1))
    [ "$world_zone_runs" = 1 ] || world_zone_log=$world_dir/zone.$world_zone_runs.log
    vok_start "the zone server" "$world_zone_log" "${command[@]}"
  fi
  vok_ready "the zone server" grep -qs "server running" "$world_zone_log"
}

# world_keep_start NAME LOG RAN COMMAND...: COMMAND under a keeper
# (world_keeper below), a child of children.sh like the others. The last
# run's logs are removed first: they say what RAN looks for, and a wait on
# them would pass before this run's server is up.
world_keep_start() {
  local name=$1 log=$2
  rm -f "$world_dir/$log" "$world_dir/${log%.*}".[0-9]*."${log##*.}" "$world_dir/${log%.*}".gave-up
  # What the keeper says about a restart goes where the run's own messages
  # go; the server's output, and the shell's own word on a killed child,
  # to the keeper's log.
  [ -n "${world_say_fd:-}" ] || exec {world_say_fd}>&2
  vok_start "$name" "$world_dir/${log%.*}-keeper.log" world_keeper "$@"
}

# world_keeper NAME LOG RAN COMMAND...: COMMAND, started again whenever it
# ends unasked, whatever its status, after a pause that doubles with each
# death (1 s, 2 s, 4 s, ...): in that pause a stop of the run (a Ctrl-C
# reaches a server before the run's SIGTERM reaches the keeper) is told from
# a death. Each run logs to a file of its own (zone.log, zone.2.log, ...;
# cache.out, cache.2.out, ...), its pid is in zone.pid (cache.pid, ...).
# RAN, a shell condition on $log (this run's log), is true once the server
# came up; the port file named like the log is removed before each start.
# After world_keep_deaths (5) deaths within a minute, or one before RAN held,
# the keeper gives up: on its first run it ends, and the run's wait for the
# server says why; later it says so, writes the line to zone.gave-up (...)
# and stops the run (its process, $$) with SIGUSR1,
# which ends it with status 1. A SIGTERM stops the server and the keeper.
world_keep_deaths=5
trap 'vok_on_signal 1' USR1
world_keeper() {
  local name=$1 first=$2 ran=$3
  shift 3
  local base=$world_dir/${first%.*} ext=${first##*.}
  local p='' s='' stop=0 status runs=0 log pause=1 deaths=() recent t why
  trap 'stop=1; [ -z "$p" ] || kill -TERM "$p" 2>/dev/null; [ -z "$s" ] || kill "$s" 2>/dev/null' TERM
  while :; do
    runs=$((runs + 1))
    log=$base.$ext
    [ "$runs" = 1 ] || log=$base.$runs.$ext
    rm -f "$base.port"
    "$@" >"$log" 2>&1 &
    p=$!
    # A SIGTERM that came while it was being started stops it too.
    [ "$stop" = 0 ] || kill -TERM "$p" 2>/dev/null || true
    echo "$p" >"$base.pid"
    # A wait a signal breaks off is waited again, until the server is gone.
    status=0
    wait "$p" || status=$?
    while kill -0 "$p" 2>/dev/null; do
      status=0
      wait "$p" || status=$?
    done
    [ "$stop" = 0 ] || exit 0
    if eval "$ran"; then
      deaths+=("$SECONDS")
      recent=()
      for t in "${deaths[@]}"; do [ $((SECONDS - t)) -ge 60 ] || recent+=("$t"); done
      deaths=("${recent[@]}")
      # The first death in a minute is paused for a second again.
      [ "${#deaths[@]}" -gt 1 ] || pause=1
      why=
      [ "${#deaths[@]}" -lt "$world_keep_deaths" ] ||
        why="$name died ${#deaths[@]} times within a minute (the last with exit status $status)"
    else
      why="$name ended at start (exit status $status)"
    fi
    if [ -z "$why" ]; then
      sleep "$pause" &
      s=$!
      wait "$s" 2>/dev/null || true
      s=''
      [ "$stop" = 0 ] || exit 0
      pause=$((pause < 16 ? pause * 2 : 32))
      echo "$vok_script: $name ended (exit status $status; its log: $log); starting it again" >&"$world_say_fd"
      continue
    fi
    if [ "$runs" = 1 ]; then
      # The run is still waiting for it, and says so with this log's end.
      echo "$why; the last lines of $log:"
      tail -n 15 "$log"
      exit 1
    fi
    {
      echo "$vok_script: $why; not starting it again. The last lines of $log:"
      tail -n 15 "$log" | sed 's/^/  /'
    } | tee "$base.gave-up" >&"$world_say_fd"
    kill -USR1 $$ 2>/dev/null || true
    exit 1
  done
}
