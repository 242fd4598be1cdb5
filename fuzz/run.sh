#!/usr/bin/env bash
# Builds the fuzz target into build-fuzz/ and runs it for the given number of seconds
# (default 60) over a corpus seeded with small generated files and truncations of them.
# Further arguments go to libFuzzer. A finding leaves its input in build-fuzz/findings/;
# copy it to fuzz/regressions/ so the fault tests replay it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
dir="$root/build-fuzz"
cmake -S "$root" --preset fuzz >/dev/null
cmake --build "$dir" -j"$(nproc)" --target facet_fuzz facetgen

seeds="$dir/seeds"
corpus="$dir/corpus"
mkdir -p "$seeds" "$corpus" "$dir/findings"
if [ ! -f "$seeds/.done" ]; then
  for seed in 1 2 3; do
    "$dir/tools/facetgen" --blocks 1 --seed "$seed" "$seeds/full$seed"
    for n in 0 2 3 5 9 11 17 40 64 200 700 1000; do
      head -c "$n" "$seeds/full$seed" > "$seeds/gen$seed-$n"
    done
    rm "$seeds/full$seed"
  done
  # Hand-made records: a static group of 2 and a delimiter group of 2 after the first tile.
  printf '\x00\x05\x00\x00\x03\x00\x00\xa8\x00\x00\x02AAbbZCC\x00\x00DDccZEE\x02\x07\x01\x10\x00\x00\x00\x03\x02\x20\x00\x00\x00\x00' > "$seeds/groups"
  [ -d "$root/fuzz/regressions" ] && cp "$root"/fuzz/regressions/* "$seeds/" 2>/dev/null || true
  touch "$seeds/.done"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
exec "$dir/fuzz/facet_fuzz" -max_total_time="$seconds" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$dir/findings/" -print_final_stats=1 "$@" "$corpus" "$seeds"
