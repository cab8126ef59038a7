# Sourced by the run scripts: when no display is set, starts a private Xvfb
# on a free display number (several runs may share the machine), exports
# DISPLAY and stops the server when the calling script exits. A server that
# does not come up is an error, not a silent run without a display.
if [ -z "${DISPLAY:-}" ]; then
  if ! command -v Xvfb >/dev/null; then
    echo "xvfb.sh: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
    return 1 2>/dev/null || exit 1
  fi
  vok_displayfile=$(mktemp)
  vok_xvfb_log=$(mktemp)
  # An X server resets when its last client leaves, and a connection made
  # during the reset is dropped: a program that opens the display just as
  # another closes the last window failed so. This one never resets.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$vok_displayfile" >"$vok_xvfb_log" 2>&1 &
  vok_xvfb_pid=$!
  vok_xvfb_stop() { kill "$vok_xvfb_pid" 2>/dev/null || true; rm -f "$vok_displayfile" "$vok_xvfb_log"; }
  # The children of scripts/children.sh, when it is in use, stop first.
  trap 'if declare -F vok_stop_children >/dev/null; then vok_stop_children; fi; vok_xvfb_stop' EXIT
  # Until it says its display, or ends; the bound (120 s) is only a net for
  # a server that hangs, as generous as a loaded machine needs.
  vok_xvfb_end=$(($(date +%s) + 120))
  while [ ! -s "$vok_displayfile" ] && kill -0 "$vok_xvfb_pid" 2>/dev/null && [ "$(date +%s)" -lt "$vok_xvfb_end" ]; do
    sleep 0.1
  done
  if [ ! -s "$vok_displayfile" ]; then
    echo "xvfb.sh: Xvfb did not start; its output:" >&2
    cat "$vok_xvfb_log" >&2
    return 1 2>/dev/null || exit 1
  fi
  export DISPLAY=":$(head -n1 "$vok_displayfile")"
  VOK_PRIVATE_XVFB=1
fi
