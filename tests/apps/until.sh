# Sourced by the app tests (sh or bash), after their fail():
# fail_showing NAME MESSAGE LOG... says why the test failed and the last
# lines of each log that is there (debug lines and tick lines left out),
# then ends the test; a test's fail() passes it the logs it keeps.
# until_true WHAT COMMAND... runs the command until it succeeds, its output
# dropped. The bound (VOK_WAIT_SECONDS, 300 s) is only a failure net, as
# generous as two loaded cores under the sanitizers need; every wait ends
# on its event.
wait_s=${VOK_WAIT_SECONDS:-300}
until_true() {  # what, command...
  until_what=$1
  until_end=$(($(date +%s) + wait_s))
  shift
  until "$@" >/dev/null; do
    [ "$(date +%s)" -lt "$until_end" ] || fail "no $until_what within $wait_s s"
    sleep 0.05
  done
}
fail_showing() {  # name, message, log...
  echo "$1: $2" >&2
  shift 2
  for f in "$@"; do
    [ -f "$f" ] || continue
    echo "--- $f" >&2
    grep -av '^调试\|^tick ' "$f" | tail -n 15 >&2
  done
  exit 1
}
