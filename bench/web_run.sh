#!/usr/bin/env bash
# The page against facetdump --jobs 1 on the 256 MB generated file (and, with FILES naming
# it, the 2 GB one), side by side, twice each: the page's run from the click on Start to the
# totals shown, its renderer's memory growth over the run, the paint of a jump into the middle
# of the dump, the time to ready and the page's size (bench/web_run.mjs), then facetdump's
# wall time. Builds the page (scripts/web.sh) and facetdump (build-bench/).
#
#   bash bench/web_run.sh [WORKDIR]    (inputs in WORKDIR, default build-bench/compare)
#   FILES="generated-256mb.dat generated-2gb.dat" bash bench/web_run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build-bench"
work=${1:-"$bench/compare"}
files=${FILES:-generated-256mb.dat}

bash "$root/scripts/web.sh" "$root/build-web" >&2
cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$bench" -j2 --target facetdump facetgen >&2
mkdir -p "$work"
[ -f "$work/generated-256mb.dat" ] || "$bench/tools/facetgen" --blocks 3600 --seed 5 "$work/generated-256mb.dat"
case " $files " in *" generated-2gb.dat "*)
  [ -f "$work/generated-2gb.dat" ] || "$bench/tools/facetgen" --blocks 28800 --seed 7 "$work/generated-2gb.dat" ;;
esac

# puppeteer-core as the tests install it.
node_dir="$bench/web-node"
mkdir -p "$node_dir"
cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$root/tests/web/browser.mjs" \
  "$root/bench/web_run.mjs" "$node_dir/"
(cd "$node_dir" && { cmp -s package-lock.json node_modules/.installed-lock ||
  { PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.installed-lock; }; })

for f in $files; do
  for round in 1 2; do
    node "$node_dir/web_run.mjs" "$root/build-web/velmirak.html" "$work/$f"
    start=$(date +%s%N)
    "$bench/cli/facetdump" --jobs 1 "$work/$f" >/dev/null
    end=$(date +%s%N)
    echo "{\"file\":\"$work/$f\",\"round\":$round,\"facetdumpJobs1Ms\":$(( (end - start) / 1000000 ))}"
  done
done
