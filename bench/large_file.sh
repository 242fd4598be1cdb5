#!/usr/bin/env bash
# Very large files: sparse all-zero files (all zeros is a valid file of land tiles when
# its size is 11 + 8k bytes: k + 1 land tiles, one 2D <-> UOKR pair) of growing size
# through `facetdump --no-dump --summary`. Checks the totals exactly and prints the time
# and the peak memory of each, so that flat memory shows at a glance.
#
#   bash bench/large_file.sh [FACETDUMP] [WORKDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
facetdump=${1:-"$root/build-bench/cli/facetdump"}
work=${2:-"$root/build-bench/large"}
mkdir -p "$work"
file="$work/zeros.dat"
trap 'rm -f "$file"' EXIT

status=0
printf '| size | land tiles | totals | time | MB/s | peak memory |\n|---:|---:|---|---:|---:|---:|\n'
# The last size passes 2^31 and 2^32 bytes: 3 GiB of tiles.
for k in 1000 1000000 100000000 402653184; do
  size=$((11 + 8 * k))
  rm -f "$file"
  truncate -s "$size" "$file"
  expected=$(printf '2D <-> UOKR IDs : 1\nDelimiters : 0\nLand Tiles : %d\nStatic Tiles : 0' $((k + 1)))
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$facetdump" --no-dump --summary "$file" > "$work/out.txt"
  read -r secs kb < "$work/time.txt"
  if [ "$(cat "$work/out.txt")" = "$expected" ]; then verdict=exact; else verdict=WRONG; status=1; cat "$work/out.txt"; fi
  python3 -c 'import sys; s,k,v,t,kb=int(sys.argv[1]),int(sys.argv[2]),sys.argv[3],float(sys.argv[4]),int(sys.argv[5]); print(f"| {s:,} | {k+1:,} | {v} | {t:.2f} s | {s/max(t,0.01)/1e6:.0f} | {kb/1024:.1f} MB |")' \
    "$size" "$k" "$verdict" "$secs" "$kb"
done
rm -f "$work/time.txt" "$work/out.txt"

# The window, offscreen, on a 256 MB generated file: the run completes, the progress bar
# goes from empty to full, the dump shows its last line, and the run adds about 10 bytes
# or less per dump line.
window="$(dirname "$facetdump")/../bench/window_run"
facetgen="$(dirname "$facetdump")/../tools/facetgen"
if [ -x "$window" ] && [ -x "$facetgen" ]; then
  big="$work/generated-256mb.dat"
  trap 'rm -f "$file" "$big"' EXIT
  "$facetgen" --blocks 3600 --seed 5 "$big"
  echo
  echo "Window on $(stat -c %s "$big") bytes:"
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f 'peak memory %M KB' "$window" "$big" 2>&1 | grep -v XDG_RUNTIME_DIR
fi
exit $status
