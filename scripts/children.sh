# Sourced by the run scripts that start servers and peers. Every child
# started through vok_start is stopped when the script ends, by Ctrl-C
# (SIGINT), SIGTERM or its own end; a wait for a child to come up ends as
# soon as the child has died, with the last lines of its log.
#
#     vok_start NAME LOG COMMAND...   # in the background, output to LOG
#     vok_ready NAME UNTIL...         # waits (60 s) until the command UNTIL succeeds
#     vok_serve NAME                  # waits for the child NAME to end; its status
#     vok_show NAME                   # shows the child's log here as it grows, to its last line
#     vok_lock DIR WHAT VARIABLE      # DIR is this run's alone, or the script ends
#
# vok_script names the calling script in messages.
vok_script=${vok_script:-$(basename "$0")}
# What a run writes from here on (logs, stores, secrets, port files) is its
# owner's alone: a log holds what peers sent, a store the accounts.
umask 077
declare -A vok_pid=() vok_log=()
vok_order=()
vok_shown=()
vok_stopping=0

vok_stop_children() {
  local i p
  # A child started just as the signal came is in $! but not yet in the
  # list: it goes first, as the last started.
  vok_stop_unlisted
  # Last started first, each gone before the next is stopped: a client
  # leaves before its server, and a server saves what it holds into the
  # database server before that goes.
  for ((i = ${#vok_order[@]} - 1; i >= 0; i--)); do
    p=${vok_pid[${vok_order[i]}]}
    kill -TERM "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
# A background child of a script does not get the terminal's Ctrl-C (the
# shell ignores SIGINT for it): the script passes it on as SIGTERM. The
# script ends here, in whatever step it was (a build, a wait, a tool the
# Ctrl-C ended too), so no step's failure is reported for it; the EXIT trap
# waits for the children. A Ctrl-C is how a run ends: status 0, or STATUS.
vok_stop_unlisted() {
  local name
  [ -n "${!:-}" ] || return 0
  for name in "${vok_order[@]}"; do [ "${vok_pid[$name]}" != "$!" ] || return 0; done
  for name in "${vok_shown[@]}"; do [ "$name" != "$!" ] || return 0; done
  kill -TERM "$!" 2>/dev/null || true
  wait "$!" 2>/dev/null || true
}
vok_on_signal() {  # [STATUS]
  vok_stopping=1
  local name
  for name in "${vok_order[@]}"; do kill -TERM "${vok_pid[$name]}" 2>/dev/null || true; done
  exit "${1:-0}"
}
trap vok_on_signal INT TERM
# scripts/xvfb.sh's private X server, when one runs, stops after the children.
# A shown log ends with the child's last lines (its "leaving"), however the
# script ends: the follower stops by itself once its child is gone.
trap 'vok_stop_children; for p in "${vok_shown[@]}"; do wait "$p" 2>/dev/null || true; done
  if declare -F vok_xvfb_stop >/dev/null; then vok_xvfb_stop; fi' EXIT

vok_start() {
  local name=$1 log=$2
  shift 2
  # A log left by an earlier run keeps its mode when written over.
  rm -f "$log"
  "$@" >"$log" 2>&1 &
  vok_pid[$name]=$!
  vok_log[$name]=$log
  vok_order+=("$name")
}

vok_show() {
  tail -n +1 -s 0.2 -f --pid="${vok_pid[$1]}" "${vok_log[$1]}" &
  vok_shown+=("$!")
}

vok_died() {
  local name=$1 why=$2
  echo "$vok_script: $name $why; the last lines of ${vok_log[$name]}:" >&2
  tail -n 15 "${vok_log[$name]}" | sed 's/^/  /' >&2
  exit 1
}

vok_ready() {
  local name=$1
  shift
  local end=$((SECONDS + ${VOK_START_SECONDS:-60}))
  until "$@"; do
    [ "$vok_stopping" = 0 ] || exit 130
    if ! kill -0 "${vok_pid[$name]}" 2>/dev/null; then
      local status=0
      wait "${vok_pid[$name]}" || status=$?
      vok_died "$name" "ended at start (exit status $status)"
    fi
    [ "$SECONDS" -lt "$end" ] || vok_died "$name" "did not come up within ${VOK_START_SECONDS:-60} s"
    sleep 0.05
  done
}

# The child's own exit status; a Ctrl-C or SIGTERM on the way stops it and
# waits for it to leave.
vok_serve() {
  local p=${vok_pid[$1]} status=0
  while :; do
    status=0
    wait "$p" || status=$?
    kill -0 "$p" 2>/dev/null || break
  done
  return "$status"
}

# Two runs in one folder would rewrite each other's files: the second is
# refused before it writes anything. The lock is an open file the run and
# its children hold; it goes with the last of them. A folder that cannot be
# made or written is said once, in words, not as the shell's errors of each
# step that would fail in it. WHAT names the folder, VARIABLE the setting
# that gives a run another.
vok_lock() {  # DIR WHAT VARIABLE
  if ! mkdir -p "$1" 2>/dev/null || ! [ -w "$1" ] || ! [ -x "$1" ] || { [ -e "$1/run.lock" ] && ! [ -w "$1/run.lock" ]; }; then
    echo "$vok_script: $2 $1 cannot be written (its owner and mode: $(stat -c '%U %A' "$1" 2>/dev/null || echo 'not made')); give the run a folder it may write ($3)" >&2
    exit 1
  fi
  exec {vok_lock_fd}>>"$1/run.lock"
  flock -n "$vok_lock_fd" || {
    echo "$vok_script: another run is using $1; stop it first, or give this one a folder of its own ($3)" >&2
    exit 1
  }
}
