#!/usr/bin/env bash
# Builds the page velmirak.html: the core as WebAssembly by Debian's emscripten, with zlib
# and libpng built for WebAssembly from Debian's source packages, into build-web/ (or the folder given).
# What it fetches and builds once is kept under that folder's deps/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-web}
deps=$out/deps
prefix=$deps/prefix
jobs=$(nproc)
bash "$root/scripts/deps.sh" emscripten dpkg-dev
# emscripten's tools run on Node.js and need Debian's own modules (acorn), wherever the node
# on the PATH comes from.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# The same bytes for the same sources: no date, no build folder in the output.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
mkdir -p "$deps"

# A Debian source package unpacked under $deps/src/ (scripts/debian-source.sh); prints its folder.
debian_source() {
  bash "$root/scripts/debian-source.sh" "$1" "$deps/src"
}

# Compiles the C files named (in folder $1) into the static library $2 of the prefix.
static_library() {
  local src=$1 lib=$2 objs=() c
  shift 2
  rm -rf "$deps/objects"
  mkdir -p "$deps/objects" "$prefix/lib" "$prefix/include"
  for c in "$@"; do
    emcc -O2 -I"$src" -I"$prefix/include" -c "$src/$c.c" -o "$deps/objects/$c.o"
    objs+=("$deps/objects/$c.o")
  done
  emar rcs "$prefix/lib/$lib" "${objs[@]}"
  rm -rf "$deps/objects"
}

# zlib and libpng, their library sources compiled as they are (their own CMake files want
# Windows files that Debian's sources leave out).
if [ ! -f "$prefix/lib/libz.a" ]; then
  echo "== zlib for WebAssembly from Debian's source package" >&2
  src=$(debian_source zlib)
  static_library "$src" libz.a adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  rm -rf "$deps/src"
fi
if [ ! -f "$prefix/lib/libpng.a" ]; then
  echo "== libpng for WebAssembly from Debian's source package" >&2
  src=$(debian_source libpng1.6)
  cp "$src/scripts/pnglibconf.h.prebuilt" "$src/pnglibconf.h"
  static_library "$src" libpng.a png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil \
    pngset pngtrans pngwio pngwrite pngwtran pngwutil
  cp "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$prefix/include/"
  rm -rf "$deps/src"
fi

echo "== the page" >&2
emcmake cmake -S "$root/web" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY_RELEASE="$prefix/lib/libpng.a" >/dev/null
cmake --build "$out" -j"$jobs"
echo "$out/velmirak.html" >&2
