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

# A Debian source package into $deps/src/, fetched through a private deb-src list made of this
# machine's Debian source (the release's base suite); the system's apt configuration stays
# untouched. Prints the unpacked folder.
debian_source() {
  local package=$1 codename apt_dir uri="" deb822 oneline
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt_dir=$deps/apt
  rm -rf "$apt_dir" "$deps/src"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
  shopt -s nullglob
  deb822=(/etc/apt/sources.list.d/*.sources)
  oneline=(/etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  [ -f /etc/apt/sources.list ] && oneline=(/etc/apt/sources.list "${oneline[@]}")
  if [ ${#deb822[@]} -gt 0 ]; then
    uri=$(awk -v c="$codename" '
      FNR == 1 { if (deb && s && u != "" && found == "") found = u; u = ""; s = 0; deb = 0 }
      /^[Tt]ypes:/ { deb = 0; for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { u = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == c) s = 1 }
      /^[ \t]*$/ { if (deb && s && u != "" && found == "") found = u; u = ""; s = 0; deb = 0 }
      END { if (deb && s && u != "" && found == "") found = u; print found }' "${deb822[@]}")
  fi
  if [ -z "$uri" ] && [ ${#oneline[@]} -gt 0 ]; then
    uri=$(awk -v c="$codename" '
      $1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == c) { print $i; exit } }' "${oneline[@]}")
  fi
  [ -n "$uri" ] || { echo "web.sh: no Debian source for $codename found in apt's sources" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename main" >"$apt_dir/sources.list"
  local apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
                  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
                  -o APT::Sandbox::User=root -qq)
  apt-get "${apt_opts[@]}" update >&2
  (cd "$deps/src" && apt-get "${apt_opts[@]}" source "$package" >/dev/null)
  rm -rf "$apt_dir"
  find "$deps/src" -maxdepth 1 -mindepth 1 -type d | head -n 1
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
