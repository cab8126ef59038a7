# Sourced by the run scripts: when no display is set, starts a private Xvfb
# on a free display number (several runs may share the machine), exports
# DISPLAY and stops the server when the calling script exits.
if [ -z "${DISPLAY:-}" ]; then
  vok_displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$vok_displayfile" >/dev/null 2>&1 &
  vok_xvfb_pid=$!
  trap 'kill "$vok_xvfb_pid" 2>/dev/null || true; rm -f "$vok_displayfile"' EXIT
  for _ in $(seq 50); do [ -s "$vok_displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$vok_displayfile")"
  VOK_PRIVATE_XVFB=1
fi
