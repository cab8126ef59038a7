#!/usr/bin/env bash
# Web mode on loopback: the farm (tools/make_farm_game.py --models --drawn) is zipped
# into its package farm.dat, nginx-light serves it, the address answer and
# the two model files its sheep name, the resource peer (tools/vokpeers
# resource) tells the client where each file lies, and vokgame starts in web
# mode in its window with an empty program folder:
#
#     vokgame --web farm --core "" --home http://127.0.0.1:PORT/home/ FOLDER
#
# The window shows the loading screen until the package is in, then the
# farm; its display asks for the model files, which arrive from nginx. The
# script says "stop it with Ctrl-C" once the game's data is in; everything
# it started stops with it. Without DISPLAY the window opens on a private
# Xvfb (scripts/xvfb.sh).
#
#     scripts/run-web.sh
#
# VOK_GAME_BIN names a built vokgame (the default builds build/'s); VOK_WEB_DIR
# the folder everything goes to (demo/web; one run at a time uses it, and a
# second is refused before it writes anything): the served files under www/,
# nginx's logs under nginx/ (access.log lists each request), the program
# folder under program/ (the client's log under program/log/), and the
# client's output in vokgame.log. VOK_WEB_SHOT names a BMP file the frame 60
# ticks after the game's data is in is saved to.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
. scripts/children.sh
# One run a folder, refused before anything is built or written: a second
# would rewrite the first one's files.
vok_lock "${VOK_WEB_DIR:-demo/web}" "the web folder" VOK_WEB_DIR
bin=${VOK_GAME_BIN:-}
if [ -z "$bin" ]; then
  . scripts/build.sh
  vok_build vokgame
  bin=$PWD/build/apps/vokgame
fi
dir=$(cd "${VOK_WEB_DIR:-demo/web}" && pwd)
# Each run starts with an empty program folder: everything comes from the web.
rm -rf "$dir/program" "$dir/www" "$dir/nginx" "$dir/src"
mkdir -p "$dir/program" "$dir/www/pkg" "$dir/www/home" "$dir/www/res" "$dir/nginx"
python3 tools/make_farm_game.py "$dir/src" --models --drawn >/dev/null
# The package holds the game's files with its ini named as web mode names it
# ("!" and the game's name); the model files stay on the server.
python3 - "$dir" <<'EOF'
import os, sys, zipfile
sys.path.insert(0, "tools")
import make_demo_data
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, "www/pkg/farm.dat"), "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(os.path.join(d, "src"))):
        z.write(os.path.join(d, "src", name), "!farm.ini" if name == "farm.ini" else name)
# The sheep's body and fleece: the demo's crate (its texture is in the
# game's resource.zip).
for name in ("body", "fleece"):
    with open(os.path.join(d, "www/res", name + ".tms"), "wb") as f:
        f.write(make_demo_data.mesh_bytes(make_demo_data.crate_recipe()))
EOF
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  # Run as root, nginx hands its temporary folders to "nobody", which a user
  # namespace may not know: they stay the caller's.
  [ "$(id -u)" -eq 0 ] && printf 'user root root;\n'
  printf 'daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n' "$dir/nginx"
  printf 'error_log %s/error.log;\nevents { worker_connections 64; }\nhttp {\n' "$dir/nginx"
  printf '  access_log %s/access.log;\n  default_type application/octet-stream;\n' "$dir/nginx"
  for t in client_body proxy fastcgi uwsgi scgi; do printf '  %s_temp_path %s/%s;\n' "$t" "$dir/nginx" "$t"; done
  printf '  server { listen 127.0.0.1:%s; root %s; }\n}\n' "$port" "$dir/www"
} >"$dir/nginx/nginx.conf"
crc() { python3 tools/sampled_crc.py "$1"; }
config=$(printf '{"resources": {"farm.dat": {"url": "http://127.0.0.1:%s/pkg/farm.dat", "crc": "%s"},
  "models/body.tms": {"url": "http://127.0.0.1:%s/res/body.tms", "crc": "%s"},
  "models/fleece.tms": {"url": "http://127.0.0.1:%s/res/fleece.tms", "crc": "%s"}}}' \
  "$port" "$(crc "$dir/www/pkg/farm.dat")" "$port" "$(crc "$dir/www/res/body.tms")" \
  "$port" "$(crc "$dir/www/res/fleece.tms")")

. scripts/xvfb.sh
nginx=$(command -v nginx || echo /usr/sbin/nginx)
vok_start nginx "$dir/nginx/out.log" "$nginx" -p "$dir/nginx/" -c "$dir/nginx/nginx.conf" -e "$dir/nginx/error.log"
vok_ready nginx python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()"
rm -f "$dir/resource.port"
vok_start "the resource peer" "$dir/resource.log" python3 tools/vokpeers resource --port-file "$dir/resource.port" \
  --config "$config"
vok_ready "the resource peer" test -s "$dir/resource.port"
# The address service's answer: the resource server's address and port.
printf '127.0.0.1:%s\n' "$(cat "$dir/resource.port")" >"$dir/www/home/farm.aspx"
shot=()
[ -z "${VOK_WEB_SHOT:-}" ] || shot=(--loaded-shot "$VOK_WEB_SHOT")
vok_start vokgame "$dir/vokgame.log" "$bin" --web farm --core "" --home "http://127.0.0.1:$port/home/" \
  ${shot[@]+"${shot[@]}"} "$dir/program"
vok_ready vokgame grep -q "web: the game's data is in" "$dir/vokgame.log"
echo "run-web.sh: the farm runs in web mode (served from $dir/www, requests in $dir/nginx/access.log); stop it with Ctrl-C" >&2
status=0
vok_serve vokgame || status=$?
# A Ctrl-C is how a run ends, not a failure (the private X server may go
# before the window does).
[ "$vok_stopping" = 0 ] || exit 0
[ "$status" = 0 ] || { echo "run-web.sh: vokgame ended with status $status; its log: $dir/vokgame.log" >&2; tail -n 15 "$dir/vokgame.log" >&2; }
exit "$status"
