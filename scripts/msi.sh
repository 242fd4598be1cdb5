#!/usr/bin/env bash
# The Windows installer (MSI) of a Windows folder, the one the zip is made of: made with
# wixl (Debian's msitools) from packaging/windows/velmirak.wxs and a list of the folder's
# files, then read back with msiinfo and msiextract: every file of the folder with its
# bytes, the Start menu entry with its icon, the .uop association, the version, a per-user
# package. Fails when any of them is missing.
#
#   bash scripts/msi.sh FOLDER VERSION MSI
#
# Reproducible: the package's times are SOURCE_DATE_EPOCH (which must be set; wixl runs
# under faketime), its package code is made from what goes into it and the product code
# from the version, the files' order and times are the folder's; the script makes it twice
# and compares. Work files go beside FOLDER, into FOLDER.msi-work/.
set -euo pipefail
usage="usage: msi.sh FOLDER VERSION MSI"
folder=$(realpath "${1:?$usage}")
version=${2:?$usage}
msi=$(realpath -m "${3:?$usage}")
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "msi.sh: $*" >&2; exit 1; }
export TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
[ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "SOURCE_DATE_EPOCH is not set"
[ -f "$folder/velmirak.exe" ] || fail "no velmirak.exe in $folder"

bash "$root/scripts/deps.sh" wixl msitools faketime
work=$folder.msi-work
rm -rf "$work" "$msi"
mkdir -p "$work"

# A code in the form of a name-based (version 5) UUID from the SHA-256 of standard input.
uuid_of() {
  local h
  h=$(sha256sum | cut -c1-32 | tr a-f A-F)
  printf '{%s-%s-5%s-%X%s-%s}\n' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(( (16#${h:16:1} & 3) | 8 )) "${h:17:3}" "${h:20:12}"
}
xml() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g' <<<"$1"; }
# An identifier made of a relative path: letters, digits, _ and . only, not starting with a digit.
ident() { local s=${1//[^A-Za-z0-9_.]/_}; [[ $s == [A-Za-z_]* ]] || s=_$s; printf '%s' "$s"; }

# --- The folder's files, a component per folder (in the folder's order, as the zip).
mapfile -t files < <(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
mapfile -t dirs < <(for f in "${files[@]}"; do d=$f; while [[ $d == */* ]]; do d=${d%/*}; echo "$d"; done; done | LC_ALL=C sort -u)
components=()
# emit DIR INDENT: the component of the folder DIR ("" for the top), then its subfolders.
emit() {
  local dir=$1 indent=$2 f d name cid
  if [ -z "$dir" ]; then cid=Files_top; else cid=Files_$(ident "$dir"); fi
  components+=("$cid")
  echo "$indent<Component Id=\"$cid\" Guid=\"*\" Win64=\"yes\">"
  for f in "${files[@]}"; do
    if [ -z "$dir" ]; then [[ $f == */* ]] && continue; else [[ ${f%/*} == "$dir" && $f == */* ]] || continue; fi
    echo "$indent  <File Id=\"$(ident "$f")\" Name=\"$(xml "${f##*/}")\" Source=\"\$(var.SourceDir)/$(xml "$f")\"/>"
  done
  echo "$indent  <RegistryValue Root=\"HKCU\" Key=\"Software\\Velmirak\\Installer\" Name=\"$cid\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>"
  echo "$indent  <RemoveFolder Id=\"Remove_$cid\" On=\"uninstall\"/>"
  echo "$indent</Component>"
  for d in "${dirs[@]}"; do
    if [ -z "$dir" ]; then [[ $d == */* ]] && continue; else [[ $d == "$dir"/* && ${d#"$dir"/} != */* ]] || continue; fi
    name=${d##*/}
    echo "$indent<Directory Id=\"Dir_$(ident "$d")\" Name=\"$(xml "$name")\">"
    emit "$d" "$indent  "
    echo "$indent</Directory>"
  done
}
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<!-- The files of the folder, made by scripts/msi.sh. -->'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">'
  echo '  <Fragment>'
  echo '    <DirectoryRef Id="INSTALLDIR">'
  emit "" "      "
  echo '    </DirectoryRef>'
  echo '    <ComponentGroup Id="Files">'
  for c in "${components[@]}"; do echo "      <ComponentRef Id=\"$c\"/>"; done
  echo '    </ComponentGroup>'
  echo '  </Fragment>'
  echo '</Wix>'
} >"$work/files.wxs"

# --- wixl, at the time of SOURCE_DATE_EPOCH; then the package code, from what went in.
product_code=$(echo "velmirak $version windows x86_64" | uuid_of)
package_code=$({ echo "$version $SOURCE_DATE_EPOCH"; cat "$root/packaging/windows/velmirak.wxs" "$work/files.wxs";
                 sha256sum <"$root/packaging/icons/velmirak.ico";
                 (cd "$folder" && sha256sum "${files[@]}"); } | uuid_of)
at=$(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
frozen() { FAKETIME_DONT_FAKE_MONOTONIC=1 faketime "$at" "$@"; }
# wixl finds files relative to the folders of its sources only: the sources and the icon are
# put beside each other, the folder named from there.
cp "$root/packaging/windows/velmirak.wxs" "$root/packaging/icons/velmirak.ico" "$work/"
build() {
  (cd "$work" && frozen wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
     -D SourceDir="../$(basename "$folder")" -D IconFile=velmirak.ico -o "$1" velmirak.wxs files.wxs)
  frozen msibuild "$1" -s "Velmirak $version" "The Velmirak developers" "x64;1033" "$package_code"
}
build "$msi"
# Made again, it is the same bytes (nothing of the moment or at random goes in).
build "$work/again.msi"
cmp "$msi" "$work/again.msi" || fail "two builds of the package differ"

# --- Read back.
# table NAME: the rows of a table, tab-separated, without the three lines of its head (the
# export of a table with binary data writes it into a folder NAME/: in the work folder).
table() { (cd "$work" && msiinfo export "$msi" "$1") | tail -n +4 | tr -d '\r'; }
info=$(msiinfo suminfo "$msi")
grep -qx "Revision number (UUID): $package_code" <<<"$info" || fail "package code not $package_code: $info"
grep -qx "Template: x64;1033" <<<"$info" || fail "not a package for x86-64: $info"
# Word count: 2 compressed, 8 no elevated privileges (a per-user package).
grep -qx "Source: 10 (a)" <<<"$info" || fail "not a compressed per-user package: $info"
grep -qx "Created: $(date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y' | tr -s ' ')" <<<"$(tr -s ' ' <<<"$info")" ||
  fail "not dated SOURCE_DATE_EPOCH: $info"

properties=$(table Property)
for p in "ProductVersion	$version" "ProductCode	$product_code" "ProductName	Velmirak" "ARPPRODUCTICON	velmirak.ico"; do
  grep -qxF "$p" <<<"$properties" || fail "property ${p%%	*} is not ${p#*	}"
done
grep -q '^ALLUSERS	' <<<"$properties" && fail "ALLUSERS is set: not a per-user package"
table Icon | grep -q '^velmirak.ico	' || fail "no icon velmirak.ico"

# Every file of the folder with its bytes, and no other, under Programs\Velmirak.
rm -rf "$work/extracted"
msiextract -C "$work/extracted" "$msi" >/dev/null
installed=$(find "$work/extracted" -type d -path '*/Programs/Velmirak' | head -n 1)
[ -n "$installed" ] || fail "no folder Programs/Velmirak in the package: $(cd "$work/extracted" && find . | head)"
diff <(printf '%s\n' "${files[@]}") <(cd "$installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >&2 ||
  fail "the package's files differ from the folder's"
diff -r "$folder" "$installed" >&2 || fail "the package's files differ from the folder's"
[ "$(cd "$work/extracted" && find . -type f | wc -l)" -eq ${#files[@]} ] || fail "the package holds files outside the folder"

# The Start menu entry: velmirak.exe, with the icon.
table Shortcut | awk -F'\t' '$2 == "ProgramMenuFolder" && $3 ~ /(^|\|)Velmirak$/ && $5 == "[#velmirak.exe]" && $9 == "velmirak.ico" { ok = 1 }
  END { exit !ok }' || fail "no Start menu entry Velmirak for velmirak.exe with its icon: $(table Shortcut)"
# The association: .uop to Velmirak.uop, opened by velmirak.exe, under the classes (root 0:
# the user's own in a per-user installation).
registry=$(table Registry)
# row KEY NAME VALUE: a value under the classes; awk takes them from the environment, as
# -v would read their backslashes as escapes.
row() { K=$1 N=$2 V=$3 awk -F'\t' '$2 == 0 && $3 == ENVIRON["K"] && $4 == ENVIRON["N"] && $5 == ENVIRON["V"] { ok = 1 }
  END { exit !ok }' <<<"$registry"; }
row '.uop' '' 'Velmirak.uop' || fail "no association of .uop: $registry"
row 'Velmirak.uop\shell\open\command' '' '"[#velmirak.exe]" "%1"' ||
  fail "no command that opens Velmirak.uop with velmirak.exe: $registry"
row 'Velmirak.uop\DefaultIcon' '' '[#velmirak.exe],0' || fail "no icon of Velmirak.uop: $registry"
echo "msi.sh: $(basename "$msi"): ${#files[@]} files, the Start menu entry, .uop opened by velmirak.exe, version $version"
