#!/bin/sh
# The link handler's desktop entry: written where XDG_DATA_HOME says, for
# the scheme, starting the program (a path with a blank and a quote) with
# the link as its one argument.
#   url_handler.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/a b\"c"
printf '#!/bin/sh\n' >"$dir/a b\"c/vokgame"
chmod +x "$dir/a b\"c/vokgame"
HOME=$dir XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config \
  "$root/scripts/install-url-handler.sh" "$dir/a b\"c/vokgame" >/dev/null
entry=$dir/data/applications/vokgame-url.desktop
grep -qx 'MimeType=x-scheme-handler/vokgame;' "$entry"
grep -qx "Exec=\"$dir/a b\\\\\"c/vokgame\" %u" "$entry"
