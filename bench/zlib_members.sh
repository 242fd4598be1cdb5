#!/usr/bin/env bash
# The window on zlib members that declare 4 GB: a package of two zlib members of
# 4,294,966,891 zero bytes each (valid all-land facet files, some 4 MB compressed each) read
# as PKG.uop/*, and one such member under an address-space limit of 2 GB. For each run: the
# window's own line (seconds from the click on Start to the end of the run, dump lines, how
# the run ended, the jump into the middle of a member not cached) and the peak memory of the
# whole process; the one-block file's peak first, as the reference. Then the whole 100 x 64
# package (as bench/compare makes it) in the window against `facetdump --jobs 1 PKG.uop`.
#
#   bash bench/zlib_members.sh [WORKDIR]    (inputs go to WORKDIR, default build-bench/compare)
#
# RUNS (default 2) sets the runs of each. On the display that is set, else on an Xvfb of its
# own; QT_QPA_PLATFORM=offscreen in the environment runs offscreen instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build-bench"
work=${1:-"$bench/compare"}
runs=${RUNS:-2}

bash "$root/scripts/deps.sh" time xvfb xauth util-linux >&2
cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$bench" -j2 >&2

facetdump="$bench/cli/facetdump"
facetgen="$bench/tools/facetgen"
window="$bench/bench/window_run"
mkdir -p "$work"
[ -f "$work/one-block.dat" ] || "$facetgen" --blocks 1 --seed 11 "$work/one-block.dat"
[ -f "$work/zeros-2x4gb.uop" ] || "$facetgen" --package --members 2 --zeros 4294966891 "$work/zeros-2x4gb.uop" 2>/dev/null
[ -f "$work/zeros-1x4gb.uop" ] || "$facetgen" --package --members 1 --zeros 4294966891 "$work/zeros-1x4gb.uop" 2>/dev/null
[ -f "$work/package-100x64.uop" ] || "$facetgen" --package --members 100 --blocks 64 --seed 21 "$work/package-100x64.uop"

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$work/zlib-mem.txt" "$work/zlib-display.txt"
}
trap cleanup EXIT
platform=(env QT_QPA_PLATFORM=offscreen)
if [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  display=${DISPLAY:-}
  if [ -z "$display" ]; then
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp > "$work/zlib-display.txt" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/zlib-display.txt" ] && break; sleep 0.1; done
    [ -s "$work/zlib-display.txt" ] || { echo "Xvfb did not start" >&2; exit 1; }
    display=":$(head -1 "$work/zlib-display.txt")"
  fi
  platform=(env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb)
fi

# NAME, then the command before the window's: one line per run, its peak and its status.
window_runs() {
  local what=$1 name=$2
  shift 2
  for i in $(seq "$runs"); do
    local status=0 line
    line=$("${platform[@]}" "$@" /usr/bin/time -f %M -o "$work/zlib-mem.txt" "$window" "$name" 2>/dev/null) || status=$?
    printf -- '- %s, run %s: peak %.1f MB, status %s: %s\n' "$what" "$i" \
      "$(echo "$(tail -1 "$work/zlib-mem.txt") / 1024" | bc -l)" "$status" "$(echo "$line" | tr '\n' ' ')"
  done
}

window_runs "one-block.dat (the reference peak)" "$work/one-block.dat"
window_runs "zeros-2x4gb.uop/*" "$work/zeros-2x4gb.uop/*"
window_runs "zeros-1x4gb.uop/* under prlimit --as=2000000000" "$work/zeros-1x4gb.uop/*" prlimit --as=2000000000
window_runs "package-100x64.uop/*" "$work/package-100x64.uop/*"
for i in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$facetdump" --jobs 1 "$work/package-100x64.uop" > /dev/null
  t1=$(date +%s%N)
  printf -- '- facetdump --jobs 1 package-100x64.uop, run %s: %.3f seconds\n' "$i" "$(echo "($t1 - $t0) / 1000000000" | bc -l)"
done
printf '\n%s; %s cores; load average (1, 5, 15 min) at the end %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
