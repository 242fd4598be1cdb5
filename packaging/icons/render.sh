#!/usr/bin/env bash
# Renders velmirak.svg into the PNG sizes of the hicolor icon theme and into the Windows
# icon file (16 to 256 pixels in one .ico). Run it after changing the SVG; its output is
# kept in the repository, so a build needs no SVG renderer. Needs rsvg-convert
# (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")"
sizes=(16 24 32 48 64 128 256)
files=()
for s in "${sizes[@]}"; do
  rsvg-convert -w "$s" -h "$s" -o "velmirak-$s.png" velmirak.svg
  files+=("velmirak-$s.png")
done
# The largest size stored as PNG inside the .ico, as Windows expects it.
icotool -c -o velmirak.ico "${files[@]:0:6}" -r velmirak-256.png
