#!/usr/bin/env bash
# Proof of the Windows zip, as a user would meet it: unpacked into an empty folder and run
# under a new, empty wine prefix. facetdump.exe prints its version and dumps a generated
# file to the same bytes as the Linux facetdump; velmirak.exe, started on that file, shows
# its window with the program's icon (on an Xvfb display of its own when there is no display),
# opens and cancels the browse and save dialogs, and keeps its settings in velmirak.ini beside
# itself, none in the registry (nor Qt's file dialog's under QtProject).
#
#   bash scripts/zip-proof.sh ZIP LINUX_BUILD_FOLDER WORK_FOLDER
#
# LINUX_BUILD_FOLDER holds tools/facetgen and cli/facetdump (build-release/ or build/).
# WORK_FOLDER is emptied and takes the unpacked zip, the wine prefix, the dumps and a
# screenshot of the window (velmirak.png).
set -euo pipefail
usage="usage: zip-proof.sh ZIP LINUX_BUILD_FOLDER WORK_FOLDER"
zip=$(realpath "${1:?$usage}")
linux=$(realpath "${2:?$usage}")
work=$(realpath -m "${3:?$usage}")
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "zip-proof.sh: $*" >&2; exit 1; }
# Wine maps file names through the Unix locale: one that every Debian has, in UTF-8.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

if [ -z "${DISPLAY:-}" ]; then
  bash "$root/scripts/deps.sh" xvfb xauth x11-utils xdotool wine wine64 unzip
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work/unpacked"
trap 'wineserver -k 2>/dev/null || true' EXIT
unzip -q "$zip" -d "$work/unpacked"
tops=("$work"/unpacked/*)
[ ${#tops[@]} -eq 1 ] && [ -d "${tops[0]}" ] || fail "the zip holds more than one top folder"
dir=${tops[0]}

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || fail "wine could not make a new prefix"
wineserver -w

version=$(wine "$dir/facetdump.exe" --version </dev/null | tr -d '\r')
[[ $version == "facetdump "* ]] || fail "facetdump.exe --version printed: $version"
echo "zip-proof.sh: facetdump.exe --version: $version"

"$linux/tools/facetgen" --blocks 2 --seed 17 "$work/sample.dat" >/dev/null
"$linux/cli/facetdump" "$work/sample.dat" >"$work/linux.txt"
(cd "$work" && wine "$dir/facetdump.exe" sample.dat </dev/null >"$work/windows.txt") ||
  fail "facetdump.exe sample.dat failed"
cmp "$work/linux.txt" "$work/windows.txt" || fail "facetdump.exe's dump differs from the Linux one"
echo "zip-proof.sh: facetdump.exe sample.dat: the same $(wc -l <"$work/linux.txt") lines as on Linux"

# The window, started on the sample: it reads it at once, its caption names the version.
wineserver -w
(cd "$work" && exec wine "$dir/velmirak.exe" sample.dat </dev/null >"$work/velmirak.log" 2>&1) &
window=$!
title="Velmirak ${version#facetdump }"
shown=""
for _ in $(seq 90); do
  if xwininfo -name "$title" 2>/dev/null | grep -q 'Map State: IsViewable'; then shown=1; break; fi
  sleep 1
done
[ -n "$shown" ] || { cat "$work/velmirak.log" >&2; fail "velmirak.exe showed no window \"$title\" within 90 s"; }
sleep 2
icons=$(xprop -name "$title" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[ -n "$icons" ] || fail "the window \"$title\" has no icon"
if command -v import >/dev/null; then
  import -window root "$work/velmirak.png" 2>/dev/null || true
fi
echo "zip-proof.sh: velmirak.exe shows its window \"$title\" ($(xwininfo -name "$title" | sed -n 's/^ *-geometry //p')), icons: $icons"

# The browse dialog (Ctrl+O) and the dump's save dialog (Ctrl+S), each opened and cancelled
# with Escape, then the window closed with Alt+F4 as a user closes it, so that all it keeps at
# its end is kept. The keys go to the focused window, as typed.
main=$(xdotool search --name "^$title\$" | head -1)
dialog() {
  local key=$1 name=$2 up=""
  xdotool windowfocus --sync "$main" && xdotool key "$key"
  for _ in $(seq 30); do
    if xdotool search --name "^$name\$" >/dev/null; then up=1; break; fi
    sleep 1
  done
  [ -n "$up" ] || fail "$key showed no dialog \"$name\" within 30 s"
  sleep 1
  xdotool key Escape
  for _ in $(seq 30); do
    xdotool search --name "^$name\$" >/dev/null || { echo "zip-proof.sh: $key opens \"$name\", Escape cancels it"; return; }
    sleep 1
  done
  fail "Escape left the dialog \"$name\" open"
}
dialog ctrl+o "Please select unpacked DAT file from FacetX.uop"
dialog ctrl+s "Save dump as"
xdotool windowfocus --sync "$main" && xdotool key alt+F4
closed=""
for _ in $(seq 30); do
  if ! xdotool search --name "^$title\$" >/dev/null; then closed=1; break; fi
  sleep 1
done
[ -n "$closed" ] || fail "Alt+F4 did not close the window \"$title\""
{ wait "$window"; } 2>/dev/null || true
wineserver -w

# A portable copy: the name read is kept in velmirak.ini beside the program, nothing of the
# program's in the registry.
[ -f "$dir/portable.txt" ] || fail "the zip has no portable.txt"
grep -q '^recentFiles=' "$dir/velmirak.ini" 2>/dev/null || fail "no velmirak.ini with the names read beside velmirak.exe"
for key in 'HKCU\Software\velmirak' 'HKCU\Software\QtProject'; do
  ! wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the zip's velmirak.exe wrote to the registry: $key"
done
echo "zip-proof.sh: the zip's velmirak.exe keeps its settings in velmirak.ini beside itself, none in the registry"
