#!/usr/bin/env bash
# Installs what is missing, builds, assembles the program folder and starts
# vorn from it. Without a display it starts a virtual one (Xvfb) with a tray
# host and says where everything is.
#   VORN_BUILD  build folder    (default: <repo>/build)
#   VORN_DIST   program folder  (default: <repo>/dist)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
DIST=${VORN_DIST:-$ROOT/dist}

# The browser's sandbox refuses to run as root; a normal user keeps it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting a virtual one (Xvfb) with a tray host (trayer)."
  LOGS=$(mktemp -d /tmp/vornilex-run.XXXXXX)
  # Own sessions: Ctrl+C must not take the display away before the program has
  # written its settings; the EXIT trap ends both afterwards.
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$LOGS/display" \
    >"$LOGS/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$LOGS/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$LOGS/display" ]; then
    echo "Xvfb did not start; see $LOGS/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$LOGS/display")"
  setsid trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >"$LOGS/trayer.log" 2>&1 &
  TRAYER_PID=$!
  trap 'kill "$TRAYER_PID" "$XVFB_PID" 2>/dev/null || true' EXIT
  echo "Display:        $DISPLAY  (e.g. DISPLAY=$DISPLAY xdotool, or x11vnc -display $DISPLAY)"
  echo "Program folder: $DIST  (settings, history.dat, index.htm, debug_log.txt)"
  echo "Logs:           $LOGS  (Xvfb, trayer, vorn)"
  echo "Stop with Ctrl+C or the tray menu's 退出 entry."
  "$DIST/vorn" >"$LOGS/vorn.log" 2>&1 &
  VORN_PID=$!
  # Pass Ctrl+C or a termination signal on, so the program ends in order and
  # writes its settings before the display goes away.
  trap 'kill -TERM "$VORN_PID" 2>/dev/null || true' INT TERM HUP
  status=0
  while kill -0 "$VORN_PID" 2>/dev/null; do
    wait "$VORN_PID" || status=$?
  done
  exit "$status"
else
  echo "Program folder: $DIST"
  exec "$DIST/vorn"
fi
