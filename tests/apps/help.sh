#!/usr/bin/env bash
# Every program, tool and run script a user meets answers --help: exit 0,
# what it does in English on standard output, and nothing started, built
# or written (a tool once took "--help" for its output folder).
#   help.sh APPS_DIR
set -euo pipefail
apps=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
check() {  # name, command...
  local name=$1 status=0
  shift
  # Bounded only as a failure net: one that starts what it runs instead hangs.
  timeout 120 "$@" --help >out.txt 2>err.txt </dev/null || status=$?
  if [ "$status" = 124 ]; then
    echo "help.sh: $name --help did not end within 120 s (it started what it runs?)" >&2
    failed=1
  elif [ "$status" != 0 ]; then
    echo "help.sh: $name --help ended with status $status: $(head -c 300 err.txt)" >&2
    failed=1
  elif [ "$(wc -w <out.txt)" -lt 8 ]; then
    echo "help.sh: $name --help printed too little: $(head -c 300 out.txt)" >&2
    failed=1
  elif LC_ALL=C grep -q '[^[:print:][:space:]]' out.txt; then
    echo "help.sh: $name --help is not plain English text: $(head -n 3 out.txt)" >&2
    failed=1
  fi
  rm -f out.txt err.txt
  if [ -n "$(ls -A)" ]; then
    echo "help.sh: $name --help left files behind: $(ls -A)" >&2
    failed=1
    rm -rf ./* ./.[!.]* 2>/dev/null || true
  fi
}
for p in vokgame vokserver vokdbserver vokcrashreport vokdemo vokswarm; do check "$p" "$apps/$p"; done
# Every tool run by hand: the package, and each script (toolhelp.py is the
# module their --help comes from).
check tools/vokpeers python3 "$root/tools/vokpeers"
for t in "$root"/tools/*.py; do
  [ "$(basename "$t")" != toolhelp.py ] || continue
  check "tools/$(basename "$t")" python3 "$t"
done
for s in "$root"/scripts/*.sh; do
  case $(basename "$s") in build.sh | children.sh | world-stack.sh | xvfb.sh) continue ;; esac  # sourced, not run
  check "scripts/$(basename "$s")" bash "$s"
done
[ "$failed" = 0 ] && echo "help.sh: every program, tool and script answers --help"
exit "$failed"
