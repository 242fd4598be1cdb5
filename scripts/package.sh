#!/usr/bin/env bash
# Builds the release packages into dist/:
#   dist/velmirak_VERSION_amd64.deb                 Debian package (CPack DEB), from build-release/
#   dist/velmirak-VERSION-windows-x86_64.zip        Windows folder, from build-windows/ (needs --qt)
#   dist/velmirak-VERSION-windows-x86_64-setup.exe  Windows setup program of the same folder (needs --qt)
#   dist/velmirak-VERSION-windows-x86_64.msi        Windows installer of the same folder (needs --qt)
#   dist/velmirak-VERSION-web.html                  the page, from build-web-release/ (scripts/web.sh)
# and checks them: lintian, desktop-file-validate and appstreamcli on the .deb; on the zip,
# every import of its programs and libraries (scripts/check-imports.sh) and the icon's name
# in velmirak.exe, then the zip unpacked and run under a fresh wine prefix
# (scripts/zip-proof.sh); the setup program (scripts/nsis.sh) and the MSI read back
# (scripts/msi.sh), then each installed, run and removed under a fresh wine prefix
# (scripts/setup-proof.sh, scripts/msi-proof.sh). Prints their sha256. The zip alone
# carries portable.txt, which keeps its program's settings beside it.
#
#   bash scripts/package.sh [--qt QT_ARCHIVE]      (or VELMIRAK_QT_ARCHIVE=QT_ARCHIVE)
#
# Reproducible: file times from SOURCE_DATE_EPOCH when it is set, else from the last
# commit (git is installed with the other packages); no link time in the Windows programs,
# files in a fixed order; two runs give the same bytes. Wine runs in the C.UTF-8 locale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
script=package.sh help_lines=2,18
. "$root/scripts/steps.sh"
parse_options "$@"

version=$(sed -n 's/^project(velmirak VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version found in CMakeLists.txt"
# The locale every Debian has, in UTF-8: wine maps file names through it.
export TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8

step "packages"
bash scripts/deps.sh git help2man lintian desktop-file-utils appstream dpkg-dev gzip zip unzip

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH"
else
  # The checkout may belong to another user than the one building (a CI's clone).
  SOURCE_DATE_EPOCH=$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "SOURCE_DATE_EPOCH is not set and the time of the last commit is not to be had (not a git checkout)"
fi
export SOURCE_DATE_EPOCH

mkdir -p dist
deb=dist/velmirak_${version}_amd64.deb
zip_name=velmirak-$version-windows-x86_64
rm -f "$deb" "dist/$zip_name.zip" "dist/$zip_name-setup.exe" "dist/$zip_name.msi"

# --- Linux: the release build, apart from the test builds, with Debian's hardening.
step "Linux release build (build-release/)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DVELMIRAK_BUILD_BENCH=OFF -DVELMIRAK_WERROR=ON \
  -DVELMIRAK_DEBIAN_DOCS=ON -DVELMIRAK_MANPAGES=ON \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -ffile-prefix-map=$root=." \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" >/dev/null
cmake --build build-release -j"$(nproc)"

step "Debian package"
rm -f build-release/*.deb
(cd build-release && cpack -G DEB >/dev/null)
mv "build-release/$(basename "$deb")" "$deb"

step "lintian, desktop-file-validate, appstreamcli"
lint=$(lintian --pedantic --info --fail-on none "$deb" 2>/dev/null)
[ -z "$lint" ] || echo "$lint"
# Errors and warnings fail, but for the one about a first upload that closes no bug.
if echo "$lint" | grep -E '^[EW]: ' | grep -v ' initial-upload-closes-no-bugs' | grep -q .; then
  fail "lintian found errors or warnings in $deb"
fi
desktop-file-validate packaging/linux/io.github.velmirak.Velmirak.desktop
appstreamcli validate --no-net build-release/packaging/io.github.velmirak.Velmirak.metainfo.xml >/dev/null ||
  { appstreamcli validate --no-net build-release/packaging/io.github.velmirak.Velmirak.metainfo.xml || true; fail "appstreamcli validate failed"; }

# --- Windows: the programs of build-windows/, the Qt DLLs and plugins they load, the
# MinGW runtime those need; stripped, checked, zipped.
if [ -z "$qt_archive" ]; then
  echo "package.sh: no Qt for Windows given (--qt QT_ARCHIVE): the Windows zip is not made"
else
  step "Windows build (build-windows/)"
  bash scripts/windows.sh --qt "$qt_archive" --no-tests
  bash scripts/deps.sh binutils-mingw-w64-x86-64 icoutils nsis

  step "Windows folder"
  win=build-windows
  qt=$win/qt6-mingw
  mingw_lib=/usr/x86_64-w64-mingw32/lib
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  stage=$win/package
  folder=$stage/$zip_name
  rm -rf "$stage"
  mkdir -p "$folder/platforms" "$folder/styles"
  # The explicit list: windeployqt's work, which Debian's Qt does not have.
  cp "$win/app/velmirak.exe" "$win/cli/facetdump.exe" \
     "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" \
     "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
     "$mingw_lib/libwinpthread-1.dll" "$mingw_lib/zlib1.dll" "$folder/"
  cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
  cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
  find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
  crlf LICENSE "$folder/LICENSE.txt"
  crlf THIRD-PARTY-NOTICES.txt "$folder/THIRD-PARTY-NOTICES.txt"
  sed "s/@VERSION@/$version/" packaging/windows/README.txt >"$stage/README.txt"
  crlf "$stage/README.txt" "$folder/README.txt"
  rm "$stage/README.txt"

  step "imports of the Windows folder, and of facetdump.exe alone"
  bash scripts/check-imports.sh "$folder"
  mkdir -p "$stage/facetdump-alone"
  cp "$folder/facetdump.exe" "$stage/facetdump-alone/"
  bash scripts/check-imports.sh "$stage/facetdump-alone"
  # The icon under the name Qt's Windows platform plugin loads.
  resources=$(wrestool -l "$folder/velmirak.exe")
  grep -q -- "--type=14 --name='IDI_ICON1' " <<<"$resources" || fail "velmirak.exe has no icon group IDI_ICON1: $resources"

  step "Windows zip"
  find "$folder" -type d -exec chmod 755 {} +
  find "$folder" -type f -exec chmod 644 {} +
  chmod 755 "$folder"/*.exe
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  # The marker of a portable copy, in the zip only: the installed copies keep the registry.
  crlf packaging/windows/portable.txt "$folder/portable.txt"
  touch -d "@$SOURCE_DATE_EPOCH" "$folder/portable.txt"
  (cd "$stage" && find "$zip_name" -type f | LC_ALL=C sort | zip -X -D -9 -q "$root/dist/$zip_name.zip" -@)
  rm "$folder/portable.txt"

  step "Windows setup program (NSIS)"
  bash scripts/nsis.sh "$folder" "$version" "dist/$zip_name-setup.exe"

  step "Windows installer (MSI), read back"
  bash scripts/msi.sh "$folder" "$version" "dist/$zip_name.msi"

  step "the zip under a fresh wine prefix"
  # Without address-space randomization, as scripts/windows.sh runs wine (and why).
  setarch "$(uname -m)" --addr-no-randomize bash scripts/zip-proof.sh "dist/$zip_name.zip" build-release "$stage/proof"

  step "the setup program installed and removed under a fresh wine prefix"
  bash scripts/setup-proof.sh "dist/$zip_name-setup.exe" "$folder" "$stage/setup-proof"

  step "the MSI installed and removed under a fresh wine prefix"
  setarch "$(uname -m)" --addr-no-randomize bash scripts/msi-proof.sh "dist/$zip_name.msi" build-release "$stage/msi-proof"
fi

# --- The page: one self-contained file, the same bytes for the same commit.
web=dist/velmirak-$version-web.html
step "the page (build-web-release/)"
bash scripts/web.sh "$root/build-web-release"
cp build-web-release/velmirak.html "$web"
touch -d "@$SOURCE_DATE_EPOCH" "$web"

step "done"
(cd dist && sha256sum "$(basename "$deb")" $([ -f "$zip_name.zip" ] && echo "$zip_name.zip" "$zip_name-setup.exe" "$zip_name.msi") "$(basename "$web")")
