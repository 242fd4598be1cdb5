#!/usr/bin/env bash
# The full test CI runs: the quick test, then the fuzz targets for 150 seconds, then every
# test again under AddressSanitizer and UndefinedBehaviorSanitizer with leak detection, then
# the core, the command line and their tests under ThreadSanitizer (scripts/tsan.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/test.sh"

# Each fuzz target in turn: facet files for 60 seconds, the package container for 30, the
# window's dump model over files and packages for 60 (under the memory bound fuzz/run.sh
# states for it). A finding fails the run and leaves its input in build-fuzz/findings/.
mkdir -p "$root/build-fuzz"
for run in facet_fuzz:60 package_fuzz:30 dump_fuzz:60; do
  target=${run%%:*}
  fuzzlog="$root/build-fuzz/$target.log"
  if ! FUZZ_TARGET=$target bash "$root/fuzz/run.sh" "${run##*:}" >"$fuzzlog" 2>&1; then
    tail -n 60 "$fuzzlog"
    echo "The fuzz stage of $target failed: see $fuzzlog (a finding leaves its input in build-fuzz/findings/)" >&2
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$fuzzlog" | sed "s/^/Fuzzing $target: /"
done

# Window tests included, offscreen; scripts/lsan.supp names the leaks that belong to the
# system's libraries under Qt, not to this program.
bash "$root/scripts/build.sh" asan -DVELMIRAK_WERROR=ON
export QT_QPA_PLATFORM=offscreen
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$(nproc)"

bash "$root/scripts/tsan.sh"
