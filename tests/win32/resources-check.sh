#!/usr/bin/env bash
# The resources of the Windows programs, read back from the built files with icoutils'
# wrestool: relaypanel.exe, relayctl.exe and relaysim.exe carry the icon (every size from
# 16 to 256) and a version resource of the project's version; relaypanel.exe also carries
# its manifest (common controls 6, per-monitor DPI awareness V2 with its fallback).
# Usage: resources-check.sh BUILD_WINDOWS_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$1" && pwd)
fail() {
  echo "resources-check: FAIL: $*" >&2
  exit 1
}
version=$(sed -n 's/^project(relaypanel VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
copyright=$(grep -m 1 '^Copyright ' "$here/../../LICENSE")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for exe in relaypanel relayctl relaysim; do
  file=$out/$exe.exe
  # The icon group and its images.
  wrestool -x --type=group_icon "$file" >"$work/$exe.ico" 2>/dev/null || fail "$exe.exe has no icon"
  sizes=$(icotool -l "$work/$exe.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' |
    tr '\n' ' ')
  [[ $sizes == "16x16 24x24 32x32 48x48 64x64 128x128 256x256 " ]] ||
    fail "$exe.exe's icon has the 32-bit images $sizes"
  # The version resource: the texts Explorer's Properties show (each a UTF-16 string ended
  # by a NUL), and the binary file and product versions major.minor.patch.0.
  wrestool -x --raw --type=version "$file" >"$work/$exe.version" 2>/dev/null ||
    fail "$exe.exe has no version resource"
  texts=$(iconv -c -f UTF-16LE -t UTF-8 <"$work/$exe.version" | tr -c '[:print:]' '\n' | grep -v '^$' |
    paste -sd '|')
  for pair in "FileVersion|$version" "ProductVersion|$version" "ProductName|relaypanel" \
    "OriginalFilename|$exe.exe" "LegalCopyright|$copyright" "FileDescription|$exe: "; do
    [[ "|$texts" == *"|$pair"* ]] || fail "$exe.exe's version resource lacks $pair: $texts"
  done
  fixed=$(od -An -v -tx4 "$work/$exe.version" | tr -s ' \n' ' ' |
    sed -n 's/.* feef04bd \([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) .*/\2 \3 \4 \5/p')
  expected=$(printf '%08x %08x %08x %08x' $((major << 16 | minor)) $((patch << 16)) \
    $((major << 16 | minor)) $((patch << 16)))
  [[ $fixed == "$expected" ]] || fail "$exe.exe's fixed version words are '$fixed', not $expected"
done

# The manifest of the window (resource 1 of type 24, the process's own).
manifest=$(wrestool -x --raw --type=24 --name=1 "$out/relaypanel.exe" 2>/dev/null) ||
  fail "relaypanel.exe has no manifest"
flat=$(tr -s ' \n\r\t' ' ' <<<"$manifest")
for part in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2' \
  '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
  'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
  "name=\"relaypanel\" version=\"$version.0\"" '<requestedExecutionLevel level="asInvoker"'; do
  [[ $flat == *"$part"* ]] || fail "relaypanel.exe's manifest lacks: $part"
done
echo "resources-check: icon, version $version and manifest in the programs: ok" >&2
