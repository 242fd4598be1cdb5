#!/usr/bin/env bash
# Fetches the source of a Debian package into a folder, through a private deb-src list made
# of this machine's own Debian source (the release's base suite only: the security pool may
# not serve the source of its newest version). The system's apt configuration stays
# untouched. Prints the unpacked folder.
#
#   bash scripts/debian-source.sh PACKAGE FOLDER
set -euo pipefail
package=$1
dest=$2
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
apt_dir=$dest/apt
rm -rf "$dest"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest/src"
# The URI of the release's own suite, from either form of apt's sources: deb822 stanzas
# (*.sources) or one-line entries (sources.list, *.list); any of them may be missing.
uri=""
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
  # deb [options] URI SUITE COMPONENT...
  uri=$(awk -v c="$codename" '
    $1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                  if ($(i + 1) == c) { print $i; exit } }' "${oneline[@]}")
fi
[ -n "$uri" ] || { echo "debian-source.sh: no Debian source for $codename found in apt's sources" >&2; exit 1; }
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename main" >"$apt_dir/sources.list"
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
          -o APT::Sandbox::User=root -qq)
apt-get "${apt_opts[@]}" update >&2
(cd "$dest/src" && apt-get "${apt_opts[@]}" source "$package" >/dev/null)
rm -rf "$apt_dir"
find "$dest/src" -maxdepth 1 -mindepth 1 -type d | head -n 1
