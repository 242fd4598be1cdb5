#!/usr/bin/env bash
# The quick test: installs what is missing, builds with warnings as errors, and runs every
# test once through CTest (window tests offscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" default -DVELMIRAK_WERROR=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"
