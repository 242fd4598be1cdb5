#!/usr/bin/env bash
# Installs what is missing, builds, generates a sample facet file and opens it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" default
sample="$root/build/sample"
mkdir -p "$sample"
"$root/build/tools/facetgen" --blocks 1 "$sample/facet0_0_1.dat"
cd "$sample"
if [ -x "$root/build/app/velmirak" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$root/build/app/velmirak"
fi
echo "No display: showing the command-line summary of $sample/facet0_0_1.dat instead." >&2
exec "$root/build/cli/facetdump" --no-dump --summary facet0_0_1.dat
