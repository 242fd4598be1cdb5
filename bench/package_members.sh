#!/usr/bin/env bash
# facetdump over packages of many small members: packages of 4,000 and 16,000 members
# (empty facet files, tables of 3 entries, as facetgen writes them), each read with
# `facetdump --jobs 1 --no-dump PKG.uop`. Goal: the time of 16,000 members at most 5.5 times
# that of 4,000 (time linear in the members). Prints the best wall time and peak memory of
# each, and the ratio. MEMBERS="4000 16000 1000000" adds a package of a million members
# (about 53 MB), whose time and memory are printed too (no goal).
#
# Usage: bench/package_members.sh [BUILD_DIR] [RUNS]   (default: build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
runs=${2:-5}
members=${MEMBERS:-"4000 16000"}
facetdump="$build/cli/facetdump"
facetgen="$build/tools/facetgen"
[ -x "$facetdump" ] && [ -x "$facetgen" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
[ -x /usr/bin/time ] || bash "$root/scripts/deps.sh" time >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); runs: $runs"
declare -A best
for n in $members; do
  package="$work/p$n.uop"
  "$facetgen" --package --members "$n" --blocks 0 "$package"
  "$facetdump" --jobs 1 --no-dump "$package" >/dev/null  # warm the page cache
  best[$n]=""
  peak=0
  for ((r = 1; r <= runs; r++)); do
    # The time to the millisecond (that of /usr/bin/time has 10 ms steps), the peak apart.
    start=$(date +%s.%N)
    "$facetdump" --jobs 1 --no-dump "$package" >/dev/null
    real=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')
    kb=$( { /usr/bin/time -f '%M' "$facetdump" --jobs 1 --no-dump "$package" >/dev/null; } 2>&1 | tail -1)
    if [ -z "${best[$n]}" ] || awk -v a="$real" -v b="${best[$n]}" 'BEGIN { exit !(a < b) }'; then best[$n]=$real; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$n members ($(($(stat -c %s "$package") / 1000)) KB): best ${best[$n]} s, peak $((peak / 1024)) MB"
done
if [ -n "${best[4000]:-}" ] && [ -n "${best[16000]:-}" ]; then
  ratio=$(awk -v a="${best[16000]}" -v b="${best[4000]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 5.5 ? "met" : "MISSED") }')
  echo "16,000 / 4,000 members: $ratio x (goal: at most 5.5 x): $verdict"
  [ "$verdict" = met ]
fi
