#!/usr/bin/env bash
# The quick test: installs what is missing, builds with warnings as errors, and runs every
# test once through CTest (window tests offscreen, the page's in headless chromium).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
# The page first (WebAssembly, into build-web/), so that its tests in chromium run below.
bash "$root/scripts/web.sh" "$root/build-web"
bash "$root/scripts/build.sh" default -DVELMIRAK_WERROR=ON -DVELMIRAK_WEB_PAGE="$root/build-web/velmirak.html"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

# The core without threads, as the page builds it: its tests in a small second build.
cmake -S "$root" -B "$root/build-nothreads" -G Ninja -DVELMIRAK_THREADS=OFF -DVELMIRAK_WERROR=ON \
  -DVELMIRAK_BUILD_APP=OFF -DVELMIRAK_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-nothreads" -j"$(nproc)" --target core_tests package_tests dump_tests
for t in core/core_tests core/package_tests dump/dump_tests; do
  "$root/build-nothreads/tests/$t" --gtest_brief=1
done
