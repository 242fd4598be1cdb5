#!/usr/bin/env bash
# Proof of the Windows setup program, as a user would meet it, under a new, empty wine
# prefix: started as from a double-click it shows its first page (a screenshot, setup.png);
# "SETUP /S" installs it with no administrator rights into %LOCALAPPDATA%\Programs\Velmirak,
# every file of FOLDER there and the uninstaller; velmirak.exe and facetdump.exe --version
# run from that folder; the Start menu entry, the .uop association and the entry among the
# installed programs (with size, location, version, publisher) are there; then the
# uninstaller's /S removes every program file, the entry, the association and the list's
# entry, and keeps a file the user put into the folder.
#
#   bash scripts/setup-proof.sh SETUP_EXE FOLDER WORK_FOLDER
#
# FOLDER is the Windows folder the setup program was made of. WORK_FOLDER is emptied and
# takes the wine prefix and the screenshot.
set -euo pipefail
usage="usage: setup-proof.sh SETUP_EXE FOLDER WORK_FOLDER"
setup=$(realpath "${1:?$usage}")
folder=$(realpath "${2:?$usage}")
work=$(realpath -m "${3:?$usage}")
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "setup-proof.sh: $*" >&2; exit 1; }
# Wine maps file names through the Unix locale: one that every Debian has, in UTF-8.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

if [ -z "${DISPLAY:-}" ]; then
  bash "$root/scripts/deps.sh" xvfb xauth x11-utils wine wine64 imagemagick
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
version=$(cd "$folder" && win ./velmirak.exe --version | sed -n 's/^velmirak //p')
[ -n "$version" ] || fail "velmirak.exe of $folder printed no version"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmirak'
# value KEY [NAME]: a value of a key of the registry (the default one without NAME).
value() {
  if [ $# -eq 1 ]; then
    win reg query "$1" /ve 2>/dev/null | sed -n 's/^ *(Default) *REG_[A-Z_]* *//p'
  else
    win reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
  fi
}

# --- The first page, as a double-click shows it.
title="Velmirak $version Setup"
(cd "$work" && exec wine "$setup" </dev/null >"$work/setup.log" 2>&1) &
shown=""
for _ in $(seq 60); do
  if xwininfo -name "$title" 2>/dev/null | grep -q 'Map State: IsViewable'; then shown=1; break; fi
  sleep 1
done
[ -n "$shown" ] || fail "the setup program showed no window \"$title\" within 60 s"
sleep 2
import -window root "$work/setup.png" 2>/dev/null || fail "no screenshot of the first page"
echo "setup-proof.sh: the setup program shows its first page \"$title\" (setup.png)"
wineserver -k 2>/dev/null || true
wineserver -w
[ ! -e "$dir" ] || fail "the first page, closed, left $dir behind"

# --- Silent install.
wine "$setup" /S </dev/null || fail "SETUP /S failed (exit status $?)"
wineserver -w
[ -d "$dir" ] || fail "no folder $dir after the installation"
diff <( (cd "$folder" && find . -type f; echo ./uninstall.exe) | sed 's|^\./||' | LC_ALL=C sort) \
     <(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >&2 ||
  fail "the installed folder's files are not the folder's and the uninstaller"
echo "setup-proof.sh: installed into %LOCALAPPDATA%\\Programs\\Velmirak: $(find "$dir" -type f | wc -l) files"

out=$(cd "$dir" && win ./velmirak.exe --version) || fail "the installed velmirak.exe --version failed"
[ "$out" = "velmirak $version" ] || fail "the installed velmirak.exe --version printed: $out"
out=$(cd "$dir" && win ./facetdump.exe --version) || fail "the installed facetdump.exe --version failed"
[ "$out" = "facetdump $version" ] || fail "the installed facetdump.exe --version printed: $out"
echo "setup-proof.sh: the installed velmirak.exe and facetdump.exe --version: $version"

[ -f "$shortcut" ] || fail "no Start menu entry Velmirak.lnk"
exe=$(winepath -w "$dir/velmirak.exe")
[ "$(value 'HKCU\Software\Classes\.uop')" = "Velmirak.uop" ] || fail "no association of .uop"
command=$(value 'HKCU\Software\Classes\Velmirak.uop\shell\open\command')
[ "$command" = "\"$exe\" \"%1\"" ] || fail "Velmirak.uop opens with: $command"
win uninstaller --list | grep -qF "|||Velmirak" || fail "Velmirak is not in the list of installed programs"
for name in DisplayVersion Publisher InstallLocation EstimatedSize UninstallString; do
  [ -n "$(value "$uninstall_key" "$name")" ] || fail "the installed programs' entry has no $name"
done
[ "$(value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the entry's version is not $version"
[ "$(value "$uninstall_key" InstallLocation)" = "$(winepath -w "$dir")" ] || fail "the entry's location is not the folder"
echo "setup-proof.sh: the Start menu entry, .uop opened by $command, in the list of installed programs"

# --- Silent uninstall: the user's file stays, the program's go.
echo "the user's" >"$dir/IDs.txt"
wine "$dir/uninstall.exe" /S </dev/null || fail "uninstall.exe /S failed (exit status $?)"
wineserver -w
for _ in $(seq 30); do [ -e "$dir/uninstall.exe" ] || break; sleep 1; done
left=$(cd "$dir" && find . -type f | sed 's|^\./||')
[ "$left" = "IDs.txt" ] || fail "after uninstall.exe /S the folder holds: $left"
[ ! -e "$shortcut" ] || fail "the Start menu entry is still there after uninstall.exe /S"
for key in 'HKCU\Software\Classes\.uop' 'HKCU\Software\Classes\Velmirak.uop' "$uninstall_key"; do
  ! win reg query "$key" >/dev/null 2>&1 || fail "$key is still there after uninstall.exe /S"
done
! win uninstaller --list | grep -qF "|||Velmirak" || fail "Velmirak is still in the list of installed programs"
echo "setup-proof.sh: uninstall.exe /S removed the program's files, the Start menu entry, the association and the list's entry, and kept the user's IDs.txt"
