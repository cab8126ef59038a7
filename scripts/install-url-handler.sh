#!/usr/bin/env bash
# Makes vokgame the handler of vokgame://IP:PORT links for this user: a
# desktop entry under $XDG_DATA_HOME/applications (default
# ~/.local/share/applications) that starts the game with the link as its
# one argument, registered for the link scheme when xdg-mime is there.
# From a link the game takes the gate address only (never an ini path or
# another option), and reads the VokGame.ini beside the program.
#
#     scripts/install-url-handler.sh [VOKGAME]
#
# VOKGAME is the game program (default: build/apps/vokgame).
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/apps/vokgame}")
if [ ! -x "$bin" ]; then
  echo "install-url-handler.sh: $bin is not a program" >&2
  exit 1
fi
# The Exec key's own quoting: the path in double quotes, with ", `, $ and
# \ escaped by a backslash.
quoted=$(printf '%s' "$bin" | sed -e 's/[\\"`$]/\\&/g')
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$apps"
entry=$apps/vokgame-url.desktop
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=VOK Game
Comment=Opens vokgame:// links in the game
Exec="$quoted" %u
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/vokgame;
ENTRY
if command -v xdg-mime >/dev/null; then
  xdg-mime default vokgame-url.desktop x-scheme-handler/vokgame
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
echo "$entry"
