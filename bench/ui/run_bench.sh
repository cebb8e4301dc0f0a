#!/usr/bin/env bash
# Runs bench_ui against an assembled program folder on a private Xvfb display
# with a tray host.   bench/ui/run_bench.sh [program folder] [build folder] [queries]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DIST=${1:-${VORN_DIST:-$ROOT/dist}}
BUILD=${2:-${VORN_BUILD:-$ROOT/build}}
WORK=$(mktemp -d /tmp/vorn-bench-ui.XXXXXX)
cp -a "$DIST/." "$WORK/prog"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XVFB=$!
for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$WORK/display")"
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  >/dev/null 2>&1 &
TRAYER=$!
trap 'kill $TRAYER $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT
QT_QPA_PLATFORM=xcb "$BUILD/bench/ui/bench_ui" "$WORK/prog" "${@:3}"
