#!/bin/bash
# Term server under a long load: searches at a fixed rate from many clients,
# imports running beside them, the server's memory sampled as it goes.
#   bench/server/soak.sh [--minutes M] [--rate R] [--clients C] [--terms N]
#                        [--import-every S] [--only sqlite|pg] [--build DIR]
# Defaults: 30 minutes, 2000 searches/s, 32 clients, 1,000,000 terms, an import
# of 1,000 new terms every 30 s, SQLite. Prints the searches, p50/p99, errors,
# and the server's RSS at the start of the measured run, after a sixth of it
# (minute 5 of 30) and at its end; the samples go to soak-rss.csv in the data
# folder. Loopback only. Run it under nice on a shared machine.
set -euo pipefail

MINUTES=30 RATE=2000 CLIENTS=32 TERMS=1000000 IMPORT_EVERY=30 ONLY=sqlite
BUILD=${VORN_BUILD:-$(cd "$(dirname "$0")/../.." && pwd)/build}
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) MINUTES=$2; shift 2 ;;
    --rate) RATE=$2; shift 2 ;;
    --clients) CLIENTS=$2; shift 2 ;;
    --terms) TERMS=$2; shift 2 ;;
    --import-every) IMPORT_EVERY=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done
BENCH=$BUILD/bench/server/bench_termserver
VORNTERM=$BUILD/server/vornterm
[ -x "$BENCH" ] && [ -x "$VORNTERM" ] || {
  echo "build bench_termserver and vornterm first: cmake --build $BUILD --target bench_termserver" >&2
  exit 1
}
DATA=$BUILD/bench-data/termserver
mkdir -p "$DATA"
SECONDS_RUN=$(awk "BEGIN { printf \"%d\", $MINUTES * 60 }")
[ "$SECONDS_RUN" -ge 1 ] || { echo "--minutes must be more than 0" >&2; exit 2; }
RSS_CSV=$DATA/soak-rss.csv
OUT=$DATA/soak-bench.txt
echo "seconds,rss_kb" > "$RSS_CSV"

"$BENCH" --terms "$TERMS" --clients "$CLIENTS" --rate "$RATE" --seconds "$SECONDS_RUN" \
  --only "$ONLY" --data "$DATA" > "$OUT" 2>&1 &
BENCH_PID=$!
cleanup() {
  kill "$BENCH_PID" 2>/dev/null || true
  [ -n "${IMPORTER:-}" ] && kill "$IMPORTER" 2>/dev/null || true
}
trap cleanup EXIT

# The server is the bench's vornterm child; it appears once the store is ready.
SERVER=""
for _ in $(seq 1 3600); do
  SERVER=$(pgrep -P "$BENCH_PID" -f "vornterm serve" || true)
  [ -n "$SERVER" ] && break
  kill -0 "$BENCH_PID" 2>/dev/null || { cat "$OUT"; exit 1; }
  sleep 1
done
[ -n "$SERVER" ] || { echo "the server did not start" >&2; exit 1; }
STORE=$(tr '\0' '\n' < "/proc/$SERVER/cmdline" | sed -n '/^--db$/{n;p}')
echo "server pid $SERVER, store $STORE, $MINUTES min at $RATE searches/s from $CLIENTS clients"

# Imports beside the searches: a new batch of terms each round.
(
  round=0
  while sleep "$IMPORT_EVERY"; do
    round=$((round + 1))
    csv=$DATA/soak-import-$round.csv
    for i in $(seq 1 1000); do echo "soak${round}x$i,浸泡$round-$i,n.,soak"; done > "$csv"
    if "$VORNTERM" import "$csv" --lang1 1033 --lang2 2052 --db "$STORE" 2>>"$DATA/soak-import.log"; then
      echo "import $round ok" >> "$DATA/soak-import.log"
    else
      echo "import $round FAILED" >> "$DATA/soak-import.log"
    fi
    rm -f "$csv"
  done
) &
IMPORTER=$!

START=$(date +%s)
while kill -0 "$SERVER" 2>/dev/null && kill -0 "$BENCH_PID" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - START )),$rss" >> "$RSS_CSV"
  sleep 10
done
wait "$BENCH_PID" || true
kill "$IMPORTER" 2>/dev/null || true
cat "$OUT"
IMPORTS_OK=$(grep -c ' ok$' "$DATA/soak-import.log" 2>/dev/null || true)
IMPORTS_FAILED=$(grep -c 'FAILED$' "$DATA/soak-import.log" 2>/dev/null || true)
rm -f "$DATA/soak-import.log"
# RSS after the warm-up (2 s) and the store preparation: the measured run.
awk -F, -v run="$SECONDS_RUN" -v imports="${IMPORTS_OK:-0}" -v failed="${IMPORTS_FAILED:-0}" '
  NR == 1 { next }
  { t[n] = $1; r[n] = $2; n++ }
  END {
    if (n == 0) { print "no RSS samples"; exit }
    last = t[n - 1]; first = last - run; if (first < t[0]) first = t[0]
    mark = first + run / 6
    for (i = 0; i < n; i++) {
      if (s == "" && t[i] >= first) s = r[i]
      if (m == "" && t[i] >= mark) m = r[i]
      if (r[i] > max) max = r[i]
    }
    if (m == "") m = r[n - 1]
    printf "server RSS: %.1f MB at the start, %.1f MB after a sixth of the run, %.1f MB at the end (max %.1f MB); growth from the sixth to the end %+.1f MB\n", s / 1024, m / 1024, r[n - 1] / 1024, max / 1024, (r[n - 1] - m) / 1024
    printf "imports beside the searches: %d done, %d failed\n", imports, failed
  }' "$RSS_CSV"
