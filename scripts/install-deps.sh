#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
packages=(
  build-essential cmake ninja-build pkg-config git python3 clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libirrlicht-dev libfreetype-dev fonts-wqy-microhei fonts-dejavu-core
  libminizip-dev zlib1g-dev libcurl4-openssl-dev libsdl2-dev libx11-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri mesa-utils xvfb xauth
  libeigen3-dev liblz4-dev libsquish-dev sox zip unzip nginx-light
  binutils openssl python3-aiosmtpd gnugo ccache mold
  liblua5.4-dev
  # The overlay's web pages drawn over the game window.
  libwebkit2gtk-4.1-dev
  curl
  locales
  # The core fonts the window system's message boxes draw with (SDL's X11
  # box finds none of Xvfb's built-in ones).
  xfonts-base
  # Keyboard layouts (XKB groups) on the tests' display, and the input
  # method's service looked up on the session bus.
  x11-xkb-utils libdbus-1-dev
  # The database server's stores and account hashes.
  libsqlite3-dev sqlite3 postgresql libpq-dev libssl-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
