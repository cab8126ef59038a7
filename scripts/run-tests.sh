#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (display tests under Xvfb);
# then builds the test programs of code with threads with ThreadSanitizer
# and runs them again.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VOK_TEST_BUILD:-build-asan}
# The tests start Python peers and tools some thousands of times, and they
# are written for the interpreter install-deps.sh installs, beside its
# python3-* modules. A version manager's shim ahead of it on PATH (pyenv's is
# a shell script that runs several more) cost most of a second of CPU per
# start, and its interpreter need not have those modules.
if [ -x /usr/bin/python3 ] && [ "$(command -v python3)" != /usr/bin/python3 ]; then
  pybin=$(realpath -m "$build")/system-python
  mkdir -p "$pybin"
  ln -sfn /usr/bin/python3 "$pybin/python3"
  PATH="$pybin:$PATH"
  export PATH
fi
# A compiler cache, where the machine has one, lets several checkouts share
# what they have compiled; the build is the same without it.
# Paths are taken relative to this checkout and the build folder's name is
# left out of the hash, so another clone on the same machine hits the cache.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
# The two checking trees take about 7 GB, most of it the sanitized test
# programs; a disk that fills half-way fails the link with a bare "Disk
# full?", so the shortfall is said first.
need_kb=$((8 * 1024 * 1024))
free_kb=$(df -Pk . | awk 'NR == 2 {print $4}')
if [ ! -d "$build" ] && [ -n "$free_kb" ] && [ "$free_kb" -lt "$need_kb" ]; then
  echo "run-tests.sh: warning: $((free_kb / 1024 / 1024)) GB free here; the build trees need about 7 GB" >&2
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON -DVOK_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$build"
# ThreadSanitizer cannot share a process with AddressSanitizer, so it has a
# tree of its own, in which only the threaded test programs are made.
tsan_build=${VOK_TSAN_BUILD:-build-tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_TSAN=ON -DVOK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$tsan_build" --target vok_thread_tests

. scripts/xvfb.sh
# Every display test runs here: one that finds no display fails.
export VOK_REQUIRE_DISPLAY=${VOK_REQUIRE_DISPLAY:-1}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
# AddressSanitizer hands freed heap pages back to the system a few at a
# time, each an madvise that flushes every core's TLB: one demo run made
# twelve thousand of them, most of its kernel time. The test programs are
# short-lived, so they keep their pages.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_release_to_os_interval_ms=-1}
# Mesa's software rasteriser draws on the calling thread: its worker threads,
# still winding down at exit, can crash the leak checker's stop-the-world.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
# Likewise Mesa's shader-cache writer thread: a program that exits while it
# still runs (the demo, started by its test) crashed the leak checker's
# tracer in about half of the runs.
export MESA_SHADER_CACHE_DISABLE=${MESA_SHADER_CACHE_DISABLE:-true}
# A few failures (a display test's X server or leak checker losing a race
# with the rest of the machine has been seen about once in a thousand runs)
# are run once more, alone; their first output stays in the log above and the
# run says which passed only the second time. Many failures, or one failing
# twice, fail the run.
# Many tests spend part of their time waiting on a peer process or the X
# server, so one test more than there are cores keeps the cores busy.
jobs=$(( $(nproc) + 1 ))
run_suite() {
  local dir=$1; shift
  if (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@"); then return 0; fi
  local list="$dir/Testing/Temporary/LastTestsFailed.log"
  local count
  count=$(grep -c . "$list" 2>/dev/null) || count=0
  if [ "$count" -eq 0 ] || [ "$count" -gt 3 ]; then return 1; fi
  local first
  first=$(cat "$list")
  echo "run-tests.sh: $count test(s) failed in $dir; running them once more:" >&2
  printf '%s\n' "$first" >&2
  (cd "$dir" && ctest --output-on-failure --rerun-failed "$@") || return 1
  echo "run-tests.sh: CHANCE FAILURE: these passed only on their second run:" >&2
  printf '%s\n' "$first" >&2
}
run_suite "$build"
# A race report fails its test; each program also shows, with a race
# planted in it, that it would.
run_suite "$tsan_build" -L threads
