#!/usr/bin/env bash
# Installs the Debian packages that are missing, configures, builds and
# assembles the program folder. Safe to run again: it only does what is missing.
#   VORN_BUILD  build folder        (default: <repo>/build)
#   VORN_DIST   program folder      (default: <repo>/dist)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VORN_BUILD:-$ROOT/build}
DIST=${VORN_DIST:-$ROOT/dist}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

mapfile -t wanted < <(grep -v '^\s*#' "$ROOT/scripts/packages.txt" | awk 'NF{print $1}')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

apt_retry() {
  # apt fails at once when another apt holds its lock: wait for it.
  local n=0
  until $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; do
    n=$((n + 1))
    if [ $n -ge 5 ]; then return 1; fi
    echo "apt-get $1 failed, retrying in 10 s" >&2
    sleep 10
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_retry update -q
  apt_retry install -y -q "${missing[@]}"
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  launcher=()
  # A developer machine with ccache shares objects between checkouts.
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$BUILD"
cmake --install "$BUILD" --prefix "$DIST" >/dev/null
echo "Program folder: $DIST"
