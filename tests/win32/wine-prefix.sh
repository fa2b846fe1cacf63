#!/usr/bin/env bash
# Prepares the wine prefix of the Windows checks: headless, no Mono or Gecko, the window's
# Japanese faces mapped to the IPA fonts, Tahoma and Marlett from fonts-wine.
# Usage: wine-prefix.sh   (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES set)
set -euo pipefail
: "${WINEPREFIX:?}"

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  timeout 300 wineboot -i >"$WINEPREFIX.boot.log" 2>&1 || {
    echo "wine-prefix: wineboot failed: $(tail -n 3 "$WINEPREFIX.boot.log")" >&2
    exit 1
  }
fi

fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
for face in tahoma.ttf tahomabd.ttf marlett.ttf; do
  [[ -f /usr/share/wine/fonts/$face ]] && cp -f "/usr/share/wine/fonts/$face" "$fonts/"
done

# REG_MULTI_SZ as a .reg file wants the UTF-16 bytes in hex, each string NUL-terminated.
multi() {
  local text
  text=$(printf '%s\0' "$@" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ' ')
  text=$(echo "$text 00 00" | sed 's/^ *//; s/ *$//; s/ /,/g')
  echo "hex(7):$text"
}
link=$(multi "ipagp.ttf,IPAPGothic")

reg=$WINEPREFIX/relaypanel-checks.reg
{
  printf '\xef\xbb\xbf'
  cat <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS PGothic"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS Gothic"="IPAGothic"
"MS UI Gothic"="IPAPGothic"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=$link
"MS Shell Dlg"=$link
"MS Shell Dlg 2"=$link

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
} | iconv -f UTF-8 -t UTF-16LE >"$reg"
timeout 60 wine regedit /S "$(winepath -w "$reg")"
