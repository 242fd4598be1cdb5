#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is
# missing. Quiet and quick when everything is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libpng-dev zlib1g-dev fonts-dejavu-core fonts-dejavu-extra
  xxd
  clang libclang-rt-dev
  emscripten dpkg-dev chromium nodejs
)
# npm drives the page's tests; it comes with some builds of nodejs, else as its own package.
command -v npm >/dev/null || packages+=(npm)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
