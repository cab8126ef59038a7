# Sourced by the run scripts that build what they run:
#
#     vok_build TARGET...
#
# installs what is missing (scripts/install-deps.sh), configures build/
# and builds the targets there. The build tool's progress goes to standard
# error; a step that fails says which, with its output's end (the build's
# errors are in its progress), and ends the script with status 1. A Ctrl-C
# ends it with status 130 and no word of a failed step.
vok_build() {
  local name=${vok_script:-$(basename "$0")} log=build/vok-step.log saved status
  saved=$(trap -p INT)
  vok_build_stopped=0
  trap 'vok_build_stopped=1' INT
  mkdir -p build
  echo "$name: installing what is missing (scripts/install-deps.sh)" >&2
  status=0
  scripts/install-deps.sh >"$log" 2>&1 || status=$?
  [ "$vok_build_stopped" = 0 ] || exit 130
  [ "$status" = 0 ] || vok_build_failed "installing the dependencies (scripts/install-deps.sh)" "$log"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || status=$?
  [ "$vok_build_stopped" = 0 ] || exit 130
  [ "$status" = 0 ] || vok_build_failed "configuring build/" "$log"
  echo "$name: building $* in build/ (the first build takes several minutes)" >&2
  cmake --build build --target "$@" >&2 || status=$?
  [ "$vok_build_stopped" = 0 ] || exit 130
  [ "$status" = 0 ] || { echo "$name: building $* failed; the build's errors are above" >&2; exit 1; }
  if [ -n "$saved" ]; then eval "$saved"; else trap - INT; fi
}

vok_build_failed() {  # what, log
  echo "${vok_script:-$(basename "$0")}: $1 failed; the last lines of its output ($2):" >&2
  tail -n 30 "$2" | sed 's/^/  /' >&2
  exit 1
}
