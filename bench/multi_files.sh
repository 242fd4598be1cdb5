#!/usr/bin/env bash
# facetdump over many small files: 1,000 one-block files from facetgen, read with
# --no-dump --ids on every core (the default --jobs). Goal: under 2 s of wall time on two
# cores, with both cores busy. Prints the wall time of each run, the CPU time per wall
# second (2.0 means two cores busy all the time) and the input rate.
#
# Usage: bench/multi_files.sh [BUILD_DIR] [FILES] [RUNS]   (default: build, 1000, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
files=${2:-1000}
runs=${3:-5}
facetdump="$build/cli/facetdump"
facetgen="$build/tools/facetgen"
[ -x "$facetdump" ] && [ -x "$facetgen" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/facet"
for ((i = 1; i <= files; i++)); do
  "$facetgen" --blocks 1 --seed "$i" "$work/facet/facet0_$i.dat"
done
bytes=$(du -sb "$work/facet" | cut -f1)
echo "files: $files one-block files, $((bytes / 1000000)) MB; cores: $(nproc); runs: $runs"

"$facetdump" --no-dump --ids "$work/IDs.txt" "$work/facet" >/dev/null  # warm the page cache
best=""
TIMEFORMAT='%R %U %S'
for ((r = 1; r <= runs; r++)); do
  t=$( { time "$facetdump" --no-dump --ids "$work/IDs.txt" "$work/facet" >/dev/null; } 2>&1 )
  read -r real user sys <<<"$t"
  busy=$(awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", (r > 0 ? (u + s) / r : 0) }')
  rate=$(awk -v r="$real" -v b="$bytes" 'BEGIN { printf "%.0f", (r > 0 ? b / 1e6 / r : 0) }')
  echo "run $r: ${real} s wall, ${busy} cores busy, ${rate} MB/s"
  if [ -z "$best" ] || awk -v a="$real" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$real; fi
done
verdict=$(awk -v b="$best" 'BEGIN { print (b < 2.0 ? "met" : "MISSED") }')
echo "best: ${best} s for $files files (goal: under 2 s): $verdict"
[ "$verdict" = met ]
