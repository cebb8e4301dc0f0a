#!/usr/bin/env bash
# PSS by mapping (a library, [heap], anonymous memory), summed over smaps files
# kept by BENCH_UI_SMAPS, largest first; a file's mappings apart by permissions
# (r-xp: code; r--p: read-only data, relocated data, relocation tables).
#   bench/ui/smaps_sum.sh <folder>/after_start.*
set -euo pipefail
awk '
  /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anonymous]"); sub(/.*\//, "", name); if (NF >= 6 && name !~ /^\[/) name = name " " $2; next }
  /^Pss:/ { pss[name] += $2; total += $2 }
  END {
    printf "%8.1f MB  all mappings\n", total / 1024
    for (n in pss) printf "%8.1f MB  %s\n", pss[n] / 1024, n | "sort -rn | head -n 20"
  }' "$@"
