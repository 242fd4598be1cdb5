#!/usr/bin/env bash
# The core, the command line and their tests built with ThreadSanitizer into build-tsan/
# (the window is not built: its tests run under AddressSanitizer), every test run, then
# facetdump over a generated file of several checkpoints with 1, 2 and 4 jobs (the split
# run and its read ahead) and over a package with 1, 4 and 8 jobs (its members read ahead
# on the pool and split over the jobs, a few at once). A report of a race fails the run.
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
"$dir/tools/facetgen" --package --blocks 24 --members 6 --seed 8 "$work/Facet0.uop"
"$dir/cli/facetdump" --jobs 1 "$work/facet0_0_1.dat" >"$work/jobs1.txt"
for jobs in 2 4; do
  "$dir/cli/facetdump" --jobs "$jobs" "$work/facet0_0_1.dat" >"$work/jobs$jobs.txt"
  cmp "$work/jobs1.txt" "$work/jobs$jobs.txt"
done
"$dir/cli/facetdump" --jobs 1 --summary "$work/Facet0.uop" >"$work/package1.txt"
for jobs in 4 8; do
  "$dir/cli/facetdump" --jobs "$jobs" --summary "$work/Facet0.uop" >"$work/package$jobs.txt"
  cmp "$work/package1.txt" "$work/package$jobs.txt"
done
rm -rf "$work"
echo "tsan.sh: no race reported"
