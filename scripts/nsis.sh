#!/usr/bin/env bash
# The Windows setup program of a Windows folder, the one the zip is made of: made with
# Debian's makensis (its Modern UI, the 64-bit Unicode stubs) from
# packaging/windows/velmirak.nsi and the lists of the folder's files the setup program
# puts there and its uninstaller removes. Made twice and compared.
#
#   bash scripts/nsis.sh FOLDER VERSION SETUP_EXE
#
# Reproducible: makensis writes no time of its own; the files' times (which it keeps) are
# the folder's, their order fixed. Work files go beside FOLDER, into FOLDER.nsis-work/.
set -euo pipefail
usage="usage: nsis.sh FOLDER VERSION SETUP_EXE"
folder=$(realpath "${1:?$usage}")
version=${2:?$usage}
setup=$(realpath -m "${3:?$usage}")
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "nsis.sh: $*" >&2; exit 1; }
export TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
[ -f "$folder/velmirak.exe" ] || fail "no velmirak.exe in $folder"
[ -f "$folder/LICENSE.txt" ] || fail "no LICENSE.txt in $folder"
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || fail "not a version of up to four numbers: $version"

bash "$root/scripts/deps.sh" nsis
work=$folder.nsis-work
rm -rf "$work" "$setup"
mkdir -p "$work"

# --- What the setup puts there, folder by folder, and what the uninstaller removes:
# the files, then the folders deepest first (each only when empty).
win_path() { printf '%s' "${1//\//\\}"; }
files=$work/files.nsh remove=$work/remove.nsh
: >"$files"
: >"$remove"
while IFS= read -r dir; do
  rel=${dir#.}; rel=${rel#/}
  echo "SetOutPath \"\$INSTDIR$([ -n "$rel" ] && printf '\\%s' "$(win_path "$rel")")\"" >>"$files"
  while IFS= read -r file; do
    echo "File \"$folder/${file#./}\"" >>"$files"
    echo "Delete \"\$INSTDIR\\$(win_path "${file#./}")\"" >>"$remove"
  done < <(cd "$folder" && find "$dir" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort)
done < <(cd "$folder" && find . -type d | LC_ALL=C sort)
(cd "$folder" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while IFS= read -r dir; do
  echo "RMDir \"\$INSTDIR\\$(win_path "${dir#./}")\"" >>"$remove"
done

# The size the list of installed programs shows, in KiB.
size_kb=$(find "$folder" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d\n", (s + 1023) / 1024 }')
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
version4=$(IFS=.; echo "${parts[*]}")

make() {
  makensis -V2 -NOCD -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DVERSION4=$version4" "-DFOLDER=$folder" "-DFILES=$files" "-DREMOVE=$remove" \
    "-DSIZE_KB=$size_kb" "-DICON=$root/packaging/icons/velmirak.ico" "-DOUTFILE=$1" \
    "$root/packaging/windows/velmirak.nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; fail "makensis failed"; }
}
make "$work/again.exe"
make "$setup"
cmp -s "$setup" "$work/again.exe" || fail "two runs of makensis gave different bytes"
rm "$work/again.exe"
echo "nsis.sh: $(basename "$setup"): $(find "$folder" -type f | wc -l) files, $size_kb KiB installed"
