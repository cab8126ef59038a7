#!/bin/sh
# Runs a program that must lose one block of 4243 bytes (a display test
# program plants one when VOK_PLANT_LEAK=1) and passes only when the program
# fails and the leak checker's report names the block.
#   expect_leak.sh PROGRAM [ARGS...]
out=$(VOK_PLANT_LEAK=1 "$@" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  printf '%s\n' "$out"
  echo "expect_leak.sh: the program passed with a lost block" >&2
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q 'Direct leak of 4243 byte(s) in 1 object(s)'; then
  printf '%s\n' "$out"
  echo "expect_leak.sh: the program failed (exit $status) without reporting the lost block" >&2
  exit 1
fi
echo "the lost block failed the program (exit $status) and was reported"
