#!/bin/sh
# Runs a display test program with a planted leak and passes only when the
# program fails and the leak checker's report names the planted block.
#   expect_leak.sh PROGRAM [ARGS...]
out=$(VOK_PLANT_LEAK=1 "$@" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  printf '%s\n' "$out"
  echo "expect_leak.sh: the program passed with a planted leak" >&2
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q 'Direct leak of 4243 byte(s) in 1 object(s)'; then
  printf '%s\n' "$out"
  echo "expect_leak.sh: the program failed (exit $status) without reporting the planted leak" >&2
  exit 1
fi
echo "the planted leak failed the program (exit $status) and was reported"
