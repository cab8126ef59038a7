#!/bin/sh
# Runs a threaded test program with a planted race and passes only when the
# program fails and ThreadSanitizer's report names the planted writer.
#   expect_race.sh PROGRAM [ARGS...]
out=$(VOK_PLANT_RACE=1 "$@" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  printf '%s\n' "$out"
  echo "expect_race.sh: the program passed with a planted race" >&2
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q 'WARNING: ThreadSanitizer: data race' ||
   ! printf '%s\n' "$out" | grep -q 'PlantedRaceWriter'; then
  printf '%s\n' "$out"
  echo "expect_race.sh: the program failed (exit $status) without reporting the planted race" >&2
  exit 1
fi
echo "the planted race failed the program (exit $status) and was reported"
