#!/usr/bin/env bash
# Counts the threads the window makes in a user's session over FILE (the run, tooltips over
# 20 rows, one find, 20 pages of scrolling, idle to SECONDS after the click: window_run
# --session) against those an idle window makes in the same time (window_run --idle), by
# the clone calls strace sees. Offscreen unless a display is set.
#
#   bash bench/thread_count.sh [BUILD] FILE [SECONDS]      (BUILD: build/, SECONDS: 25)
#
# The goal: session threads at most idle threads + the number of cores + 4.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 2 ] && [ -d "$1" ]; then build=$1; shift; else build=$root/build; fi
file=${1:?usage: thread_count.sh [BUILD] FILE [SECONDS]}
seconds=${2:-25}
bin=$build/bench/window_run
command -v strace >/dev/null || bash "$root/scripts/deps.sh" strace
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Successful clone calls of the process and its threads.
threads() {
  strace -f -qq -e trace=clone,clone3 -o "$log" "$bin" "$file" "$@" >/dev/null 2>&1
  grep -E 'clone3?\(|clone3? resumed' "$log" | grep -cE '= [1-9][0-9]*$' || true
}
session=$(threads --session "$seconds")
idle=$(threads --idle "$seconds")
cores=$(nproc)
echo "threads made in ${seconds} s: session $session, idle window $idle; goal: at most $((idle + cores + 4)) ($cores cores)"
