#!/usr/bin/env bash
# Very large files: sparse all-zero files (all zeros is a valid file of land tiles when
# its size is 11 + 8k bytes: k + 1 land tiles, one 2D <-> UOKR pair) of growing size
# through `facetdump --no-dump --summary`. Checks the totals exactly and prints the time
# and the peak memory of each, so that flat memory shows at a glance. Each file is read
# twice: the first read of a new sparse file is bound by the kernel making zero pages
# (system time), the second comes from the page cache.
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
printf '| size | land tiles | totals | first read: wall (user + system) | second read: wall, MB/s | peak memory |\n'
printf '|---:|---:|---|---:|---:|---:|\n'
# The last size passes 2^31 and 2^32 bytes: 3 GiB of tiles.
for k in 1000 1000000 100000000 402653184; do
  size=$((11 + 8 * k))
  rm -f "$file"
  truncate -s "$size" "$file"
  expected=$(printf '2D <-> UOKR IDs : 1\nDelimiters : 0\nLand Tiles : %d\nStatic Tiles : 0' $((k + 1)))
  verdict=exact
  for pass in 1 2; do
    /usr/bin/time -f '%e %U %S %M' -o "$work/time$pass.txt" "$facetdump" --no-dump --summary "$file" > "$work/out.txt"
    if [ "$(cat "$work/out.txt")" != "$expected" ]; then verdict=WRONG; status=1; cat "$work/out.txt"; fi
  done
  read -r e1 u1 s1 kb1 < "$work/time1.txt"
  read -r e2 u2 s2 kb2 < "$work/time2.txt"
  python3 -c '
import sys
s, k, v = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
e1, u1, s1, kb1, e2, kb2 = (float(x) for x in sys.argv[4:10])
print(f"| {s:,} | {k+1:,} | {v} | {e1:.2f} s ({u1:.2f} + {s1:.2f} s) | {e2:.2f} s, {s/max(e2,0.01)/1e6:.0f} | {max(kb1,kb2)/1024:.1f} MB |")' \
    "$size" "$k" "$verdict" "$e1" "$u1" "$s1" "$kb1" "$e2" "$kb2"
done
rm -f "$work"/time?.txt "$work/out.txt"

# The window, offscreen, on a 256 MB generated file: the run completes, the progress bar
# goes from empty to full, the dump shows its last line, and the run adds little more
# than a byte per dump line.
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
