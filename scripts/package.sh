#!/usr/bin/env bash
# The same set-up as run.sh (installs what is missing, builds), then the Debian
# packages vornilex and vornterm into <build>/deb, checked with lintian.
#   VORN_BUILD  build folder    (default: <repo>/build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
BUILD=${VORN_BUILD:-$ROOT/build}
rm -f "$BUILD"/deb/*.deb
(cd "$BUILD" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
shopt -s nullglob
debs=("$BUILD"/deb/*.deb)
if [ ${#debs[@]} -ne 2 ]; then
  echo "package.sh: expected two packages in $BUILD/deb" >&2
  exit 1
fi
if command -v lintian >/dev/null; then
  # Errors fail; the remaining warnings are explained in README.md.
  lintian --fail-on error "${debs[@]}"
fi
echo "Packages:"
printf '  %s\n' "${debs[@]}"
echo "Install with: sudo apt-get install ${debs[*]}"
