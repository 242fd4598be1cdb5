#!/usr/bin/env bash
# Configures and builds with one of CMakePresets.json's presets ("default" into build/,
# "asan" into build-asan/, "fuzz" into build-fuzz/); further arguments go to CMake's
# configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
shift || true
cd "$root"
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
