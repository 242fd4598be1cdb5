#!/usr/bin/env bash
# The core, the command line and their tests built with ThreadSanitizer into build-tsan/
# (the window is not built: its tests run under AddressSanitizer), every test run, then
# facetdump over a generated file of several checkpoints with 1, 2 and 4 jobs (the split
# run and its read ahead) and over a package (its members inflated ahead). A report of a
# race fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-tsan
bash "$root/scripts/build.sh" tsan -DVELMIRAK_WERROR=ON
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"

work=$dir/tsan-runs
rm -rf "$work"
mkdir -p "$work"
"$dir/tools/facetgen" --blocks 96 --seed 7 "$work/facet0_0_1.dat"
"$dir/tools/facetgen" --package --blocks 4 --members 6 --seed 8 "$work/Facet0.uop"
"$dir/cli/facetdump" --jobs 1 "$work/facet0_0_1.dat" >"$work/jobs1.txt"
for jobs in 2 4; do
  "$dir/cli/facetdump" --jobs "$jobs" "$work/facet0_0_1.dat" >"$work/jobs$jobs.txt"
  cmp "$work/jobs1.txt" "$work/jobs$jobs.txt"
done
for jobs in 1 4; do
  "$dir/cli/facetdump" --jobs "$jobs" --summary "$work/Facet0.uop" >/dev/null
done
rm -rf "$work"
echo "tsan.sh: no race reported"
