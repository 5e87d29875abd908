#!/usr/bin/env bash
# Runs a window test in a session of its own: a virtual X screen, a session bus and the
# accessibility bus, as a desktop would have them. Usage: gui_session.sh COMMAND...
# KINORAMA_SCREEN sets the screen (WIDTHxHEIGHTxDEPTH, 1280x900x24 when unset).
set -euo pipefail
# The X server picks a free display itself (-displayfd): no race with other sessions starting.
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${KINORAMA_SCREEN:-1280x900x24}" -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  sleep 1
  status=0
  "$@" || status=$?
  kill $launcher 2>/dev/null || true
  exit $status' gui-session "$@" 2> >(grep -v "Failed to set fd limit" >&2)
