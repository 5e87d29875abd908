#!/usr/bin/env bash
# Runs a window test in a session of its own: a virtual X screen, a session bus and the
# accessibility bus, as a desktop would have them. Usage: gui_session.sh COMMAND...
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  sleep 1
  status=0
  "$@" || status=$?
  kill $launcher 2>/dev/null || true
  exit $status' gui-session "$@" 2> >(grep -v "Failed to set fd limit" >&2)
