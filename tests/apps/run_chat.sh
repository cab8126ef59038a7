#!/bin/sh
# Runs scripts/run-chat.sh with the built vokserver and checks each step of
# the chat round trip the clients print, and that the chat peer saw the
# forged line never and the offline target once.
#   run_chat.sh VOKSERVER
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
VOK_SERVER_BIN=$bin VOK_CHAT_DIR=$dir "$root/scripts/run-chat.sh" >"$dir/out.txt"
cat >"$dir/want.txt" <<'WANT'
ann entered
bob entered
bob heard ann
forged sender refused
bob got the private line
ann told nobody is offline
logged out
WANT
diff "$dir/want.txt" "$dir/out.txt"
! grep -q "forged" "$dir/chat.out"
test "$(grep -c '^offline nobody$' "$dir/chat.out")" = 1
grep -q "under the name \[bob\], not the sender's \[ann\]; refused" "$dir/server.out"
