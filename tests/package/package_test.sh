#!/usr/bin/env bash
# package_test.sh BUILD SOURCE: the installed layout end to end (see CMakeLists.txt).
set -uo pipefail
BUILD=$1
SOURCE=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: tst_package installs Debian packages and makes an account; run it as root"
  exit 77
fi
if dpkg-query -W -f='${Status}' vornilex 2>/dev/null | grep -q 'ok installed'; then
  echo "SKIP: a vornilex package is installed on this machine already; not touching it"
  exit 77
fi

WORK=$(mktemp -d /tmp/vorn-package.XXXXXX)
chmod 0755 "$WORK"
USER_NAME=vornpkg$$
XVFB_PID=""
VORN_PID=""
TERM_PID=""
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
step() { echo "== $*"; }

cleanup() {
  [ -n "$VORN_PID" ] && kill "$VORN_PID" 2>/dev/null
  [ -n "$TERM_PID" ] && kill "$TERM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  if [ -d /run/systemd/system ]; then systemctl stop vornterm.service 2>/dev/null; fi
  apt-get purge -y -q vornilex vornterm >/dev/null 2>&1
  if id "$USER_NAME" >/dev/null 2>&1; then
    # Every process of the test's own account, by id.
    ps -o pid= -u "$USER_NAME" | xargs -r kill -KILL 2>/dev/null
    userdel "$USER_NAME" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Every path of the folders a package or its scripts may touch that names the
# program: what the machine held before the packages came. (Packages pulled in
# by Depends stay installed, as apt leaves them.)
SNAP_DIRS=(/usr/bin /usr/lib /usr/share /etc /var/lib)
snapshot() {
  for d in "${SNAP_DIRS[@]}"; do
    find "$d" -xdev -iname '*vorn*' -printf '%p\n' 2>/dev/null
  done | grep -v -E '^/var/lib/(dpkg|apt)/' | sort
}

step "build the packages"
rm -f "$BUILD"/deb/*.deb
if ! (cd "$BUILD" && cpack -G DEB --config CPackConfig.cmake) >"$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
DEB_APP=$(ls "$BUILD"/deb/vornilex_*.deb)
DEB_TERM=$(ls "$BUILD"/deb/vornterm_*.deb)
if command -v lintian >/dev/null; then
  lintian --fail-on error "$DEB_APP" "$DEB_TERM" || fail "lintian reports errors"
fi

step "install them"
snapshot >"$WORK/before.txt"
# Depends only: what the packages need must come through them.
if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
     --no-install-recommends "$DEB_APP" "$DEB_TERM" >"$WORK/apt.log" 2>&1; then
  cat "$WORK/apt.log"
  echo "FAIL: apt-get install"
  exit 1
fi
for f in /usr/bin/vornilex /usr/bin/vorndict /usr/bin/vornterm /usr/lib/vornilex/vorn \
         /usr/share/applications/org.vornilex.Vornilex.desktop \
         /usr/share/metainfo/org.vornilex.Vornilex.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/org.vornilex.Vornilex.png \
         /usr/share/man/man1/vornilex.1.gz /etc/vornterm/vornterm.conf; do
  [ -e "$f" ] || fail "missing $f"
done
[ -e /usr/lib/vornilex/portable ] && fail "the package holds the portable marker"
desktop-file-validate /usr/share/applications/org.vornilex.Vornilex.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/org.vornilex.Vornilex.metainfo.xml >/dev/null ||
  fail "AppStream data"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/vornterm.service || fail "systemd-analyze verify"
fi
/usr/bin/vornilex --version | grep -q '^vornilex (Vornilex) ' || fail "vornilex --version"
/usr/bin/vorndict --help | grep -q 'vorndict lookup' || fail "vorndict --help"
/usr/bin/vornterm --version | grep -q 'Vornilex' || fail "vornterm --version"
digest_lib() { find /usr/lib/vornilex -printf '%p %m %U %s\n' | sort; find /usr/lib/vornilex -type f -exec sha256sum {} + | sort; }
digest_lib >"$WORK/lib-before.txt"
dpkg -L vornilex vornterm | sort -u >"$WORK/owned.txt"

step "use it as a fresh account"
HOMEDIR="$WORK/home"
useradd --create-home --home-dir "$HOMEDIR" --shell /bin/bash "$USER_NAME" || { echo "FAIL: useradd"; exit 1; }
# The browser keeps its sandbox, as for any user, where user namespaces work.
SANDBOX=()
if ! runuser -u "$USER_NAME" -- unshare -U true 2>/dev/null; then
  echo "note: no user namespaces here; the browser runs without its sandbox"
  SANDBOX=(QTWEBENGINE_DISABLE_SANDBOX=1)
fi
as_user() { runuser -u "$USER_NAME" -- env -i HOME="$HOMEDIR" PATH=/usr/bin:/bin \
  XDG_RUNTIME_DIR="$HOMEDIR/run" DISPLAY="${DISPLAY_NAME:-}" LANG=C.UTF-8 \
  "${SANDBOX[@]}" "$@"; }
runuser -u "$USER_NAME" -- mkdir -m 0700 "$HOMEDIR/run"
runuser -u "$USER_NAME" -- sh -c "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'$HOMEDIR/display' >'$HOMEDIR/xvfb.log' 2>&1 &"
for _ in $(seq 1 100); do [ -s "$HOMEDIR/display" ] && break; sleep 0.1; done
DISPLAY_NAME=:$(cat "$HOMEDIR/display")
XVFB_PID=$(pgrep -u "$USER_NAME" Xvfb)

CACHE="$HOMEDIR/.cache/vornilex"
CONFIG="$HOMEDIR/.config/vornilex"
DATA="$HOMEDIR/.local/share/vornilex"

start_vorn() {
  as_user sh -c 'vornilex >"$HOME/vorn.log" 2>&1 & echo $!' >"$WORK/vorn.pid"
  VORN_PID=$(cat "$WORK/vorn.pid")
  WIN=""
  for _ in $(seq 1 150); do
    WIN=$(as_user xdotool search --onlyvisible --name '^Vornilex$' 2>/dev/null | head -1)
    [ -n "$WIN" ] && break
    sleep 0.2
  done
  [ -n "$WIN" ] || { fail "no window"; return 1; }
  # The dictionaries load once the home page is drawn.
  for _ in $(seq 1 150); do [ -e "$DATA/sysdict/user.dat" ] && break; sleep 0.2; done
  sleep 1
}
lookup() { # QUERY EXPECTED: types the query and waits for the page mirror to hold EXPECTED
  as_user xdotool windowactivate --sync "$WIN" 2>/dev/null
  as_user xdotool windowfocus --sync "$WIN" key ctrl+a BackSpace
  as_user xdotool type --delay 20 "$1"
  as_user xdotool key Return
  for _ in $(seq 1 100); do
    grep -q "$2" "$CACHE/index.htm" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "lookup of $1 did not show $2"
}
stop_vorn() {
  kill -TERM "$VORN_PID" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$VORN_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$VORN_PID" 2>/dev/null && { fail "vorn did not end on SIGTERM"; kill -KILL "$VORN_PID"; }
  VORN_PID=""
}

start_vorn
lookup apple 苹果
# The screenshot for the AppStream data, made by the installed program.
if [ -x "$BUILD/tests/e2e/tst_e2e" ]; then
  sleep 1.5
  mkdir -p "$BUILD/package-artifacts"
  DISPLAY=$DISPLAY_NAME QT_QPA_PLATFORM=xcb "$BUILD/tests/e2e/tst_e2e" --grab "$WIN" \
    "$BUILD/package-artifacts/screenshot-main.png" >/dev/null 2>&1 ||
    fail "no screenshot of the installed program"
fi
# An added word: into the user's own dictionary, which the program made.
printf 'vornpkgword,试装词,n.,\n' >"$WORK/words.csv"
chmod 0644 "$WORK/words.csv"
as_user vorndict import "$DATA/sysdict/user.dat" "$WORK/words.csv" || fail "vorndict import"
stop_vorn
[ -f "$CONFIG/setup.ini" ] || fail "no setup.ini in $CONFIG"
[ -f "$CONFIG/engine.ini" ] || fail "no engine.ini in $CONFIG"
[ -f "$CACHE/appe/index.html" ] || fail "no toolbox page in $CACHE"
grep -qx 'apple' <(tr -d '\r' <"$DATA/history.dat") || fail "history.dat lacks apple"
# A setting the user changed survives the next run.
sed -i 's/^WorkLanguage=.*/WorkLanguage=1033\r/; s/^WebFindSelectIndex=.*/WebFindSelectIndex=1\r/' "$CONFIG/setup.ini"
grep -q '^WebFindSelectIndex=1' "$CONFIG/setup.ini" || fail "setup.ini has no WebFindSelectIndex"

start_vorn
lookup vornpkgword 试装词
stop_vorn
grep -q '^WebFindSelectIndex=1' "$CONFIG/setup.ini" || fail "the setting did not survive"
tr -d '\r' <"$DATA/history.dat" | head -2 | tr '\n' ' ' | grep -q '^vornpkgword apple ' ||
  fail "history after the restart: $(tr -d '\r' <"$DATA/history.dat" | head -3 | tr '\n' ' ')"
as_user vorndict lookup vornpkgword | grep -q 试装词 || fail "vorndict lookup finds no added word"
[ -e "$HOMEDIR/.local/state" ] && find "$HOMEDIR/.local/state" -name debug_log.txt | grep -q . &&
  fail "a debug log without Debug=1"
digest_lib >"$WORK/lib-after.txt"
cmp -s "$WORK/lib-before.txt" "$WORK/lib-after.txt" ||
  fail "/usr/lib/vornilex changed: $(diff "$WORK/lib-before.txt" "$WORK/lib-after.txt" | head -5)"

step "start the term server"
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -d /run/systemd/system ]; then
  systemctl start vornterm.service || fail "systemctl start vornterm"
  for _ in $(seq 1 50); do port_open 8780 && break; sleep 0.2; done
  port_open 8780 || fail "vornterm.service does not listen"
  systemctl stop vornterm.service
else
  getent passwd vornterm >/dev/null || fail "no vornterm system user"
  PORT=$((20000 + $$ % 20000))
  runuser -u vornterm -- /usr/bin/vornterm serve --db /var/lib/vornterm/terms.db \
    --listen 127.0.0.1:$PORT >"$WORK/vornterm.log" 2>&1 &
  TERM_PID=$!
  for _ in $(seq 1 50); do port_open $PORT && break; sleep 0.2; done
  port_open $PORT || { cat "$WORK/vornterm.log"; fail "vornterm does not listen as its user"; }
  [ -f /var/lib/vornterm/terms.db ] || fail "no store in /var/lib/vornterm"
  kill -TERM $TERM_PID; wait $TERM_PID 2>/dev/null; TERM_PID=""
fi

step "remove both"
kill "$XVFB_PID" 2>/dev/null; XVFB_PID=""
if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -q vornilex vornterm \
     >"$WORK/purge.log" 2>&1; then
  cat "$WORK/purge.log"; fail "apt-get purge"
fi
snapshot >"$WORK/after.txt"
if ! cmp -s "$WORK/before.txt" "$WORK/after.txt"; then
  fail "left behind or removed: $(diff "$WORK/before.txt" "$WORK/after.txt" | head -20)"
fi
while read -r f; do
  [ -d "$f" ] && continue # folders shared with other packages stay
  [ -e "$f" ] || [ -L "$f" ] && fail "left behind: $f"
done <"$WORK/owned.txt"
# The user's own files stay.
[ -f "$CONFIG/setup.ini" ] && [ -f "$DATA/sysdict/user.dat" ] || fail "the user's files went too"

[ $FAILED -eq 0 ] && echo "PASS: tst_package"
exit $FAILED
