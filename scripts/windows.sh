#!/usr/bin/env bash
# The Windows build and test, from Linux: installs what is missing, cross-builds the
# libraries, facetdump.exe, facetgen.exe and the tests for Windows x86-64 with MinGW-w64
# into build-windows/, and runs every test under wine through CTest. Given a Qt 6 built
# for MinGW (an archive that unpacks to qt6-mingw/), it also builds velmirak.exe and runs
# the window tests on Qt's minimal platform.
#
#   bash scripts/windows.sh [--qt QT_ARCHIVE] [--no-tests]   (or VELMIRAK_QT_ARCHIVE=QT_ARCHIVE)
#
# --no-tests builds and stops before the tests (scripts/package.sh builds this way).
#
# What it fetches and builds once is kept under build-windows/ (libpng from Debian's
# source package, GoogleTest, the wine prefix, the unpacked Qt), so a second run only
# rebuilds what changed.
#
# Wine maps file names through the Unix locale: the script runs in C.UTF-8, which every
# Debian has, so that names beyond ASCII reach the tests whatever the caller's locale (or
# none, as on a fresh machine).
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-windows
deps=$out/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64.cmake
jobs=$(nproc)
run_tests=1

script=windows.sh help_lines=2,18
. "$root/scripts/steps.sh"
own_option() {
  case $1 in
    --no-tests) run_tests=0 ;;
    *) return 1 ;;
  esac
}
parse_options "$@"

step "packages"
bash "$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev \
  wine wine64 googletest dpkg-dev xz-utils git
mkdir -p "$deps" "$prefix"

# libpng: Debian has no MinGW build of it, so it is built static from Debian's own source
# package, fetched through a private deb-src list made of this machine's own Debian source
# (the release's base suite only: the security pool may not serve the source of its newest
# version). The system's apt configuration stays untouched.
if [ ! -f "$prefix/lib/libpng.a" ]; then
  step "libpng from Debian's source package"
  rm -rf "$deps/libpng-build"
  src=$(bash "$root/scripts/debian-source.sh" libpng1.6 "$deps/libpng-src")
  cmake -S "$src" -B "$deps/libpng-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=ON >/dev/null
  cmake --build "$deps/libpng-build" -j"$jobs" >/dev/null
  cmake --install "$deps/libpng-build" >/dev/null
  rm -rf "$deps/libpng-src" "$deps/libpng-build"
fi

if [ ! -f "$prefix/lib/libgtest.a" ]; then
  step "GoogleTest from /usr/src/googletest"
  rm -rf "$deps/gtest-build"
  cmake -S /usr/src/googletest -B "$deps/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$deps/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$deps/gtest-build" >/dev/null
  rm -rf "$deps/gtest-build"
fi

# CLI11 is header-only: a copy of Debian's headers with a package file of its own, since
# Debian's package file would put the host's /usr/include on the include path.
if [ ! -f "$prefix/include/CLI/CLI.hpp" ] || [ /usr/include/CLI/CLI.hpp -nt "$prefix/include/CLI/CLI.hpp" ]; then
  step "CLI11 headers"
  rm -rf "$prefix/include/CLI"
  cp -r /usr/include/CLI "$prefix/include/CLI"
  mkdir -p "$prefix/lib/cmake/CLI11"
  cat >"$prefix/lib/cmake/CLI11/CLI11Config.cmake" <<'CFG'
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  get_filename_component(_cli11_include "${CMAKE_CURRENT_LIST_DIR}/../../../include" ABSOLUTE)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_cli11_include}")
  unset(_cli11_include)
endif()
set(CLI11_FOUND TRUE)
CFG
fi

qt=""
if [ -n "$qt_archive" ]; then
  qt=$out/qt6-mingw
  if [ ! -f "$qt/.archive" ] || [ "$(cat "$qt/.archive")" != "$qt_archive $(stat -c %s:%Y "$qt_archive")" ]; then
    step "unpacking Qt"
    rm -rf "$qt"
    tar -C "$out" -xJf "$qt_archive"
    [ -d "$qt/lib/cmake/Qt6" ] || { echo "windows.sh: $qt_archive did not unpack to qt6-mingw/" >&2; exit 1; }
    echo "$qt_archive $(stat -c %s:%Y "$qt_archive")" >"$qt/.archive"
  fi
fi

# Qt's rcc writes each resource's file time into the program (velmirak.exe's icon and
# texts): SOURCE_DATE_EPOCH when it is set, else the file's own time, which a fresh clone
# gives as the time of the clone. The same epoch as scripts/package.sh's, so that the
# programs have the same bytes whether this script or package.sh built the tree first;
# resources made under another epoch are made again.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=0
fi
export SOURCE_DATE_EPOCH
if [ "$(cat "$out/.source-date-epoch" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ]; then
  [ ! -d "$out" ] || find "$out" \( -path "$deps" -o -path "$out/qt6-mingw" -o -path "$out/wine" \) -prune \
    -o -name 'qrc_*.cpp' -type f -exec rm -f {} +
  mkdir -p "$out"
  echo "$SOURCE_DATE_EPOCH" >"$out/.source-date-epoch"
fi

step "configuring and building"
cmake_args=(-S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
            -DVELMIRAK_WERROR=ON -DVELMIRAK_BUILD_BENCH=OFF)
if [ -n "$qt" ]; then
  cmake_args+=(-DMINGW_EXTRA_PREFIXES="$prefix;$qt" -DQT_HOST_PATH=/usr -DVELMIRAK_BUILD_APP=ON)
else
  cmake_args+=(-DMINGW_EXTRA_PREFIXES="$prefix" -DVELMIRAK_BUILD_APP=OFF)
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$out" -j"$jobs"

if [ $run_tests -eq 0 ]; then
  step "done (tests not run)"
  exit 0
fi

export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Every wine program runs without address-space randomization. Debian's wine64 has no
# preloader, which would reserve the fixed addresses a Windows process needs before the
# system places anything; with randomization the loader's heap lands anywhere up to about
# a gigabyte above the loader (0x7d000000), and about one start in 5,000 it covers the
# shared user data page (0x7ffe0000): the process ends at once with nothing on its output
# ("failed to map the shared user data: c0000018", hidden by WINEDEBUG=-all), a test that
# fails in 0.00 s, or a program a test starts that fails to start. Without it the heap
# starts right after the loader, far below, every time; the programs started from these
# inherit it.
no_random=(setarch "$(uname -m)" --addr-no-randomize)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the wine prefix"
  rm -rf "$WINEPREFIX"
  "${no_random[@]}" wineboot --init >/dev/null 2>&1
  wineserver -w
fi

if [ -n "$qt" ]; then
  # The Qt DLLs, the MinGW runtime they were linked against, and the platform and style
  # plugins beside every program that uses the window.
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  runtime=("$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
  for dir in "$out/app" "$out/tests/window"; do
    [ -d "$dir" ] || continue
    cp -u "$qt"/bin/Qt6{Core,Gui,Widgets,Test}.dll "${runtime[@]}" "$dir/"
    mkdir -p "$dir/platforms" "$dir/styles"
    cp -u "$qt"/plugins/platforms/*.dll "$dir/platforms/"
    cp -u "$qt"/plugins/styles/*.dll "$dir/styles/" 2>/dev/null || true
  done
fi

step "tests under wine"
# One wine server for the whole run instead of one per test program, ended afterwards.
# Wine's own background programs are started here, away from CTest: started by the first
# test, they would hold its output pipe open and CTest would wait for them.
"${no_random[@]}" wineserver -p 2>/dev/null || true  # already running: kept
"${no_random[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1
trap - ERR
status=0
"${no_random[@]}" ctest --test-dir "$out" --output-on-failure -j"$jobs" || status=$?
if [ $status -ne 0 ] && [ -n "$qt" ]; then
  # The window tests write their reports to files: the failures from there.
  for log in "$out"/tests/window/*.txt; do
    [ -f "$log" ] && grep -A4 -E '^(FAIL!|XPASS)' "$log" | sed "s|^|$(basename "$log" .txt): |" || true
  done
fi
wineserver -k || true
step "done"
exit $status
