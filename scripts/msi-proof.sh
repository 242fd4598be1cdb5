#!/usr/bin/env bash
# Proof of the Windows installer, as a user would meet it, under a new, empty wine prefix:
# "msiexec /i MSI /qn" installs it with no administrator rights into
# %LOCALAPPDATA%\Programs\Velmirak, every file of the package there; velmirak.exe and
# facetdump.exe --version run from that folder; the Start menu entry, the .uop association
# and the entry in the list of installed programs are there; a generated .uop package
# opened as Explorer would (start FILE) shows the window, with its icon; then
# "msiexec /x MSI /qn" removes the folder, the entry, the association and the list's entry.
#
#   bash scripts/msi-proof.sh MSI LINUX_BUILD_FOLDER WORK_FOLDER
#
# LINUX_BUILD_FOLDER holds tools/facetgen (build-release/ or build/). WORK_FOLDER is emptied
# and takes the wine prefix, msiexec's logs, the package and a screenshot (velmirak.png).
set -euo pipefail
usage="usage: msi-proof.sh MSI LINUX_BUILD_FOLDER WORK_FOLDER"
msi=$(realpath "${1:?$usage}")
linux=$(realpath "${2:?$usage}")
work=$(realpath -m "${3:?$usage}")
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "msi-proof.sh: $*" >&2; exit 1; }
# Wine maps file names through the Unix locale: one that every Debian has, in UTF-8.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

if [ -z "${DISPLAY:-}" ]; then
  bash "$root/scripts/deps.sh" xvfb xauth x11-utils wine wine64 msitools
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work"
trap 'wineserver -k 2>/dev/null || true' EXIT
# No menu entries or file types of the host's desktop made from the prefix's.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot --init >/dev/null 2>&1 || fail "wine could not make a new prefix"
wineserver -w

win() { wine "$@" </dev/null | tr -d '\r'; }
local_app_data=$(winepath -u "$(win cmd /c echo %LOCALAPPDATA% | sed 's/ *$//')")
app_data=$(winepath -u "$(win cmd /c echo %APPDATA% | sed 's/ *$//')")
dir=$local_app_data/Programs/Velmirak
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Velmirak.lnk"
version=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductVersion\t//p')
code=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
# value KEY: the default value of a key of the registry, empty when there is none.
value() { win reg query "$1" /ve 2>/dev/null | sed -n 's/^ *(Default) *REG_[A-Z_]* *//p'; }
listed() { win uninstaller --list | grep -qF "$code|||Velmirak"; }

# --- Install.
wine msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/install.log")" </dev/null ||
  fail "msiexec /i failed (exit status $?; log in $work/install.log)"
wineserver -w
[ -d "$dir" ] || fail "no folder $dir after the installation"
diff <(msiextract -l "$msi" | sed -n 's|^Programs/Velmirak/||p' | LC_ALL=C sort) \
     <(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >&2 ||
  fail "the installed folder's files are not the package's"
echo "msi-proof.sh: installed into %LOCALAPPDATA%\\Programs\\Velmirak: $(find "$dir" -type f | wc -l) files"

out=$(cd "$dir" && win ./velmirak.exe --version) || fail "the installed velmirak.exe --version failed"
[ "$out" = "velmirak $version" ] || fail "the installed velmirak.exe --version printed: $out"
out=$(cd "$dir" && win ./facetdump.exe --version) || fail "the installed facetdump.exe --version failed"
[ "$out" = "facetdump $version" ] || fail "the installed facetdump.exe --version printed: $out"
echo "msi-proof.sh: the installed velmirak.exe and facetdump.exe --version: $version"

[ -f "$shortcut" ] || fail "no Start menu entry Velmirak.lnk"
exe=$(winepath -w "$dir/velmirak.exe")
[ "$(value 'HKCR\.uop')" = "Velmirak.uop" ] || fail "no association of .uop"
command=$(value 'HKCR\Velmirak.uop\shell\open\command')
[ "$command" = "\"$exe\" \"%1\"" ] || fail "Velmirak.uop opens with: $command"
listed || fail "Velmirak $code is not in the list of installed programs"
echo "msi-proof.sh: the Start menu entry, .uop opened by $command, in the list of installed programs"

# --- A package opened through the association shows the window, with the program's icon.
"$linux/tools/facetgen" --package --members 1 --blocks 2 --seed 17 "$work/sample.uop" >/dev/null
(cd "$work" && exec wine start /unix "$work/sample.uop" </dev/null >"$work/velmirak.log" 2>&1) &
title="Velmirak $version"
shown=""
for _ in $(seq 90); do
  if xwininfo -name "$title" 2>/dev/null | grep -q 'Map State: IsViewable'; then shown=1; break; fi
  sleep 1
done
[ -n "$shown" ] || { cat "$work/velmirak.log" >&2; fail "start sample.uop showed no window \"$title\" within 90 s"; }
sleep 2
icons=$(xprop -name "$title" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[ -n "$icons" ] || fail "the window \"$title\" has no icon"
if command -v import >/dev/null; then
  import -window root "$work/velmirak.png" 2>/dev/null || true
fi
echo "msi-proof.sh: start sample.uop shows the window \"$title\", icons: $icons"
wineserver -k 2>/dev/null || true
wineserver -w

# --- Uninstall.
wine msiexec /x "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/uninstall.log")" </dev/null ||
  fail "msiexec /x failed (exit status $?; log in $work/uninstall.log)"
wineserver -w
[ ! -e "$dir" ] || fail "the folder is still there after msiexec /x: $(cd "$dir" && find . | head)"
[ ! -e "$local_app_data/Programs" ] || fail "%LOCALAPPDATA%\\Programs, made by the installation, is still there"
[ ! -e "$shortcut" ] || fail "the Start menu entry is still there after msiexec /x"
for key in 'HKCR\.uop' 'HKCR\Velmirak.uop' 'HKCU\Software\Velmirak\Installer'; do
  ! win reg query "$key" >/dev/null 2>&1 || fail "$key is still there after msiexec /x"
done
! listed || fail "Velmirak is still in the list of installed programs after msiexec /x"
echo "msi-proof.sh: msiexec /x removed the folder, the Start menu entry, the association and the list's entry"
