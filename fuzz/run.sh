#!/usr/bin/env bash
# Builds a fuzz target into build-fuzz/ and runs it for the given number of seconds
# (default 60) over a corpus seeded with small generated inputs and truncations of them.
# The target is facet_fuzz (facet files), or as FUZZ_TARGET says package_fuzz (the package
# container) or dump_fuzz (the window's dump model over a file or a package's members).
# Further arguments go to libFuzzer. A finding leaves its input in build-fuzz/findings/;
# copy it to fuzz/regressions/ (facet_fuzz), fuzz/package_regressions/ (package_fuzz) or
# fuzz/dump_regressions/ (dump_fuzz) so the fault tests replay it.
#
# Memory: every input of dump_fuzz must stay within -malloc_limit_mb=256 (no single
# allocation larger) and -rss_limit_mb=512 (the whole process), whatever sizes its members
# declare: the dump's caches hold 64 MB of inflated bytes and a few stretches of lines,
# and an input of 4.5 KB inflates to a few MB at most, so a bigger figure is a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
target=${FUZZ_TARGET:-facet_fuzz}
dir="$root/build-fuzz"
cmake -S "$root" --preset fuzz >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "$target" facetgen

mkdir -p "$dir/findings"
limits=(-rss_limit_mb=2048)
case "$target" in
facet_fuzz)
  seeds="$dir/seeds"
  corpus="$dir/corpus"
  maxlen=1024
  mkdir -p "$seeds" "$corpus"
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
  ;;
package_fuzz)
  seeds="$dir/package-seeds"
  corpus="$dir/package-corpus"
  maxlen=4096
  mkdir -p "$seeds" "$corpus"
  if [ ! -f "$seeds/.done" ]; then
    # Packages of header-only members (stored and zlib, chained tables, an empty slot),
    # and truncations of them.
    for members in 1 2 4 7; do
      "$dir/tools/facetgen" --package --blocks 0 --members "$members" --seed "$members" "$seeds/pkg$members"
      for n in 3 20 27 28 40 100 200; do
        head -c "$n" "$seeds/pkg$members" > "$seeds/pkg$members-$n"
      done
    done
    [ -d "$root/fuzz/package_regressions" ] && cp "$root"/fuzz/package_regressions/* "$seeds/" 2>/dev/null || true
    touch "$seeds/.done"
  fi
  ;;
dump_fuzz)
  # A selector byte, then a facet file or a package: the crafted inputs (members declaring
  # 4 GB, streams longer and shorter than declared, many members; see make_dump_seeds.py)
  # and generated ones.
  seeds="$dir/dump-seeds"
  corpus="$dir/dump-corpus"
  maxlen=4608
  limits=(-malloc_limit_mb=256 -rss_limit_mb=512)
  mkdir -p "$seeds" "$corpus"
  if [ ! -f "$seeds/.done" ]; then
    "$dir/tools/facetgen" --blocks 1 --seed 4 "$seeds/full"
    "$dir/tools/facetgen" --package --blocks 0 --members 5 --seed 5 "$seeds/pkg"
    for n in 40 300 1500; do
      { printf '\x00'; head -c "$n" "$seeds/full"; } > "$seeds/gen-$n"
    done
    { printf '\x01'; cat "$seeds/pkg"; } > "$seeds/pkg5"
    rm "$seeds/full" "$seeds/pkg"
    cp "$root"/fuzz/dump_regressions/* "$seeds/"
    touch "$seeds/.done"
  fi
  ;;
*)
  echo "fuzz/run.sh: unknown fuzz target $target" >&2
  exit 2
  ;;
esac

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
exec "$dir/fuzz/$target" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 "${limits[@]}" \
  -artifact_prefix="$dir/findings/" -print_final_stats=1 "$@" "$corpus" "$seeds"
