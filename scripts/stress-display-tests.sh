#!/usr/bin/env bash
# Runs every display test program many times, several at a time, with the
# rest of the suite running beside them, and counts the runs that fail. A
# chance failure at a program's exit (the leak checker's stop-the-world while
# a library thread winds down) shows here long before it shows in CI.
#
#   scripts/stress-display-tests.sh [-n RUNS] [-j PARALLEL] [--programs] [--no-load] [-k]
#
# RUNS (default 20) runs of each display test case, each in a process of its
# own as CTest runs it in CI, PARALLEL (default 8) at a time; --programs runs
# each display program whole instead (all its cases in one process).
# --no-load leaves the rest of the suite out; -k keeps the logs of passing
# runs too. Expects a built tree (VOK_TEST_BUILD, default build-asan). Exits
# non-zero on any failed run; the failed runs' logs are kept and named.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VOK_TEST_BUILD:-build-asan}
runs=20
parallel=8
load=1
keep=0
whole=0
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -j) parallel=$2; shift 2 ;;
    --no-load) load=0; shift ;;
    --programs) whole=1; shift ;;
    -k) keep=1; shift ;;
    *) echo "usage: $0 [-n RUNS] [-j PARALLEL] [--programs] [--no-load] [-k]" >&2; exit 2 ;;
  esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -d "$build/tests" ]; then
  echo "stress-display-tests.sh: no test programs in $build (build first: scripts/run-tests.sh)" >&2
  exit 2
fi

# The display programs are the test programs that open the game window, and
# the one that runs the demo; the build lists them (tests/CMakeLists.txt
# finds them by their sources), so the list follows however the tests are
# cut into programs.
list="$build/tests/display-programs.txt"
programs=()
if [ -f "$list" ]; then
  while IFS= read -r p; do
    [ -n "$p" ] && programs+=("$p")
  done <"$list"
fi
if [ ${#programs[@]} -eq 0 ]; then
  echo "stress-display-tests.sh: no display test program listed in $list" >&2
  exit 2
fi
for p in "${programs[@]}"; do
  if [ ! -x "$p" ]; then
    echo "stress-display-tests.sh: $p is not built" >&2
    exit 2
  fi
done

# The display cases: those of the suites whose source files open the display
# (they call VOK_NEED_DISPLAY), as the programs list them. One line each:
# program and gtest filter; a whole program has the filter "*".
suites=$(grep -l 'VOK_NEED_DISPLAY()' -r tests --include='*_test.cpp' |
  xargs sed -nE 's/^TEST[A-Z_]*\(([A-Za-z0-9_]+),.*/\1/p' | sort -u)
jobs=()
for p in "${programs[@]}"; do
  if [ "$whole" = 1 ]; then
    jobs+=("$p *")
    continue
  fi
  suite=
  while IFS= read -r line; do
    case "$line" in
      " "*) name=${line#  }; name=${name%%  #*}
            # "Suite.", "Suite/0." (typed) or "Prefix/Suite." (parameterised)
            for part in $(printf '%s' "${suite%.}" | tr / ' '); do
              if printf '%s\n' "$suites" | grep -qx "$part"; then jobs+=("$p $suite$name"); break; fi
            done ;;
      *) suite=${line%%  #*} ;;
    esac
  done < <(ASAN_OPTIONS=detect_leaks=0 "$p" --gtest_list_tests 2>/dev/null)
done
if [ ${#jobs[@]} -eq 0 ]; then
  echo "stress-display-tests.sh: no display test case found" >&2
  exit 2
fi

. scripts/xvfb.sh
export VOK_REQUIRE_DISPLAY=1
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
export MESA_SHADER_CACHE_DISABLE=${MESA_SHADER_CACHE_DISABLE:-true}
# The leak checker names each thread it stops: a failure's log says which
# thread was alive at exit. (verbosity=1 would name more, but it also logs
# every stack poisoning and slows the programs many times over.)
export LSAN_OPTIONS=${LSAN_OPTIONS:-log_threads=1}

logs=$(mktemp -d "${TMPDIR:-/tmp}/vok-stress.XXXXXX")
load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    kill -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=
  fi
}
trap 'stop_load' EXIT INT TERM
if [ "$load" = 1 ]; then
  # The rest of the suite, over and over, as the load beside the runs; its
  # own results do not count. A process group of its own, so that it stops
  # whole with the runs.
  setsid bash -c 'cd "$1" && while :; do ctest -j2 -E "^tools\\." >/dev/null 2>&1 || true; done' _ "$build" &
  load_pid=$!
fi

what=$([ "$whole" = 1 ] && echo "display test programs" || echo "display test cases, each in its own process,")
echo "${#jobs[@]} $what $runs runs each, $parallel at a time$([ "$load" = 1 ] && echo ', suite beside them'):"
for p in "${programs[@]}"; do echo "  $(basename "$p")"; done

# One line per run: program and run number. Each run writes its log and, on
# failure, a mark beside it.
run_one() {
  local program=$1 filter=$2 n=$3 logs=$4 keep=$5
  local name
  name=$(basename "$program")
  [ "$filter" = "*" ] || name="$name.${filter//\//_}"
  local log="$logs/$name.$n.log"
  local status=0
  (cd "$(dirname "$program")" && timeout --foreground 900 "$program" --gtest_filter="$filter") >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$status" >"$log.failed"
    echo "FAIL $name run $n (exit $status)"
  elif [ "$keep" = 0 ]; then
    rm -f "$log"
  fi
}
export -f run_one
start=$(date +%s)
for n in $(seq "$runs"); do
  for j in "${jobs[@]}"; do echo "$j $n"; done
done | xargs -P "$parallel" -L 1 bash -c 'run_one "$3" "$4" "$5" "$1" "$2"' _ "$logs" "$keep" ||
  true
stop_load

failures=0
echo
echo "results after $(($(date +%s) - start)) s:"
for p in "${programs[@]}"; do
  name=$(basename "$p")
  count=0
  for j in "${jobs[@]}"; do [ "${j%% *}" = "$p" ] && count=$((count + 1)); done
  failed=$(find "$logs" -name "$name.*.log.failed" | wc -l)
  failures=$((failures + failed))
  echo "  $name: $((runs * count - failed))/$((runs * count)) runs passed ($count $([ "$whole" = 1 ] && echo program || echo cases) x $runs)"
done
crashes=$( (grep -l -e 'Tracer caught signal' -e 'LeakSanitizer has encountered a fatal error' "$logs"/*.log 2>/dev/null || true) | wc -l)
echo "leak checker crashes: $crashes"
if [ "$failures" -ne 0 ]; then
  echo "$failures failed runs; their logs: $logs" >&2
  exit 1
fi
[ "$keep" = 1 ] && echo "logs: $logs" || rmdir "$logs" 2>/dev/null || true
echo "all runs passed"
