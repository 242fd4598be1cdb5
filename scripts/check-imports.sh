#!/usr/bin/env bash
# Checks that a folder of Windows programs runs on a clean Windows: follows every import of
# every .exe and .dll in FOLDER (its subfolders included, for the plugins) with objdump -p
# and fails on any DLL that is neither in FOLDER itself (where Windows looks for it) nor one
# of Windows' own.
#
#   bash scripts/check-imports.sh FOLDER
#
# Run it on a folder that holds one program alone to check that it runs on its own.
set -euo pipefail
folder=${1:?usage: check-imports.sh FOLDER}
[ -d "$folder" ] || { echo "check-imports.sh: no folder $folder" >&2; exit 2; }
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "check-imports.sh: $objdump is missing (binutils-mingw-w64-x86-64)" >&2; exit 2; }

# Windows' own DLLs that Qt, the MinGW runtime and these programs use (a clean Windows 10
# has every one of them), compared in lower case; API sets (api-ms-win-*) are Windows' too.
windows_own=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d9.dll
  d3d11.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll mpr.dll msvcrt.dll
  netapi32.dll ntdll.dll ole32.dll oleaut32.dll rpcrt4.dll secur32.dll setupapi.dll shcore.dll
  shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll
  winspool.drv ws2_32.dll wtsapi32.dll "
windows_own=$(echo $windows_own)
windows_own=" $windows_own "

# The DLLs the folder itself offers: those at its top, where the loader looks first.
declare -A beside=()
while IFS= read -r -d '' dll; do
  name=$(basename "$dll")
  beside[${name,,}]=1
done < <(find "$folder" -maxdepth 1 -type f -iname '*.dll' -print0)

missing=0
checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] || { echo "check-imports.sh: $file: no import table read" >&2; missing=1; continue; }
  while IFS= read -r dll; do
    lower=${dll,,}
    if [[ -n ${beside[$lower]:-} || $windows_own == *" $lower "* || $lower == api-ms-win-* ]]; then
      continue
    fi
    echo "check-imports.sh: ${file#"$folder"/} imports $dll, which is neither in the folder nor Windows' own" >&2
    missing=1
  done <<<"$imports"
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | LC_ALL=C sort -z)

[ $checked -gt 0 ] || { echo "check-imports.sh: no .exe or .dll in $folder" >&2; exit 1; }
[ $missing -eq 0 ] || exit 1
echo "check-imports.sh: every import of the $checked programs and libraries in $(basename "$folder") is found"
