#!/usr/bin/env bash
# Set-up, build, then every test. Exits non-zero when any test fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
BUILD=${VORN_BUILD:-$ROOT/build}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export VORN_DIST=${VORN_DIST:-$ROOT/dist}
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 600
