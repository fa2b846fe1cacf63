#!/usr/bin/env bash
# relaypanel.exe under wine on Xvfb at 96 and at 144 dpi (the prefix's LogPixels, which
# wine reads at each program's start): at 144 dpi the window reports that DPI, its client
# area, every control's rectangle and the text of a label are the 96-dpi ones times 1.5,
# and the icons on the X window are the sizes of that DPI. Nothing is sent anywhere: the
# address is 127.0.0.1 and no exchange is made.
# Usage: dpi-check.sh BUILD_WINDOWS_DIR [SCREENSHOT_DIR]
# WINEPREFIX must be a prefix prepared by wine-prefix.sh; its LogPixels is put back after.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$1" && pwd)
shots=${2:-}
export PANEL_EXE=$out/relaypanel.exe
: "${WINEPREFIX:?}"
source "$here/panel-lib.sh"

work=$(mktemp -d "$out/dpi-check.XXXXXX")
XVFB_PID=
desktop='HKCU\Control Panel\Desktop'
# What the prefix had, to put back: a value, or none.
saved=$(awk -F 'dword:' '/^\[/ { key = $0 } key ~ /^\[Control Panel\\\\Desktop\]/ && /^"LogPixels"=/ { print $2 }' \
  "$WINEPREFIX/user.reg" | tr -d '\r')
cleanup() {
  report_end $?
  set +e
  end_display "$work"
  if [[ -n $saved ]]; then
    timeout 60 wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$((16#$saved))" /f >/dev/null 2>&1
  else
    timeout 60 wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
  fi
  timeout 30 wineserver -k 2>/dev/null
}
trap cleanup EXIT
start_display "$work"

# set_dpi N: the prefix's LogPixels; the next program started reads it.
set_dpi() {
  timeout 60 wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    fail "could not set LogPixels to $1"
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}

# The ink of Label1's text ("IP Address", at the design's 36, 12, 64 wide, 13 high) in
# DPI.png, as WIDTH HEIGHT.
ink() {
  local dpi=$1 menu
  menu=$(cat "$work/$dpi.menu")
  convert "$work/$dpi.png" -crop "$((64 * dpi / 96))x$((13 * dpi / 96))+$((36 * dpi / 96))+$((12 * dpi / 96 + menu))" \
    +repage -trim -format '%w %h' info:
}

# run_at DPI: the window started in a folder of its own at DPI, read (its rectangles in
# DPI.rects, its X icons in DPI.icons, its pixels in DPI.png), then closed by File > Exit.
run_at() {
  local dpi=$1 dir=$work/run-$1
  at() { echo $(($1 * dpi / 96)); }
  mkdir -p "$dir"
  printf '[relaypanel]\r\nIPV4=127.0.0.1\r\n\r\n' >"$dir/relaypanel.ini"
  set_dpi "$dpi"
  (cd "$dir" && exec wine "$PANEL_EXE" >"$dir/panel.out" 2>"$dir/panel.err") &
  PANEL_PID=$!
  WID=$(wait_window '^DU Rorez 9212  Ver' 40)
  [[ -n $WID ]] || fail "at $dpi dpi the window did not appear within 40 s: $(tail -n 5 "$dir/panel.err")"
  local height
  height=$(xwininfo -id "$WID" | sed -n 's/^ *Height: *//p')
  MENU_HEIGHT=$((height - $(at 343)))
  ((MENU_HEIGHT > 0 && MENU_HEIGHT < $(at 40))) ||
    fail "at $dpi dpi the window is $height high: no menu bar above a client area of $(at 343)"
  echo "$MENU_HEIGHT" >"$work/$dpi.menu"
  # Painted: the white page, Edit1's edge and the status bar where that DPI puts them, and
  # Label1's text (the labels may be drawn after the page).
  painted() {
    capture "$work/$dpi"
    local p w
    read -r -a p <<<"$(pixels "$work/$dpi" 2,2 "$(at 104)","$(at 18)" "$(at 200)","$(at 330)")"
    [[ ${p[0]} == FFFFFF && ${p[1]} != FFFFFF && ${p[2]} != FFFFFF ]] || return 1
    read -r w _ <<<"$(ink "$dpi" 2>/dev/null)"
    ((${w:-0} > $(at 20)))
  }
  wait_until 10 painted || fail "at $dpi dpi the window was not painted within 10 s"
  wine "$out/tests/windowrects.exe" | tr -d '\r' >"$work/$dpi.rects" ||
    fail "windowrects.exe found no window at $dpi dpi"
  xprop -id "$WID" _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1x\2/p' |
    sort -n | tr '\n' ' ' >"$work/$dpi.icons"
  menu_command x
  wait_panel_exit 20
  [[ $EXIT_CODE == 0 ]] || fail "at $dpi dpi File > Exit ended with exit code $EXIT_CODE"
}

run_at 96
run_at 144

# The DPI and the client area each run reports.
[[ $(sed -n 1,2p "$work/96.rects" | tr '\n' ' ') == "dpi 96 client 448 343 " ]] ||
  fail "at 96 dpi: $(sed -n 1,2p "$work/96.rects" | tr '\n' ' ')"
[[ $(sed -n 1,2p "$work/144.rects" | tr '\n' ' ') == "dpi 144 client 672 514 " ]] ||
  fail "at 144 dpi: $(sed -n 1,2p "$work/144.rects" | tr '\n' ' ') (not per-monitor aware?)"
# The program's icons at the small and big sizes of each DPI (16 and 32 at 96 dpi).
[[ $(cat "$work/96.icons") == "16x16 32x32 " ]] || fail "icons at 96 dpi: $(cat "$work/96.icons")"
[[ $(cat "$work/144.icons") == "24x24 48x48 " ]] || fail "icons at 144 dpi: $(cat "$work/144.icons")"

# Every control, in the same order in both runs: class, left, top, width, height at
# 144 dpi within 1 pixel of 1.5 times those at 96 dpi. One exception: a drop-down list
# the design makes 21 high is 22 at 96 dpi under wine, where it is never shorter than the
# IPA font (1 px taller than the design's); at 144 dpi that font fits in 1.5 x 21.
count=$(($(wc -l <"$work/96.rects") - 2))
((count > 100)) || fail "only $count control windows at 96 dpi"
wrong=$(paste -d ' ' <(tail -n +3 "$work/96.rects") <(tail -n +3 "$work/144.rects") | awk '
  NF != 10 || $1 != $6 { print "line " NR ": " $0; next }
  {
    if ($1 == "ComboBox" && $5 == 22) $5 = 21
    for (i = 2; i <= 5; i++) {
      d = $(i + 5) - 1.5 * $i
      if (d > 1 || d < -1) { print $1 " " $2 "," $3 " " $4 "x" $5 " at 96 dpi is " $7 "," $8 " " $9 "x" $10; break }
    }
  }')
[[ -z $wrong ]] || fail "at 144 dpi not 1.5 times the 96-dpi rectangle (+-1 px):
$wrong"
[[ $(wc -l <"$work/144.rects") == $(wc -l <"$work/96.rects") ]] ||
  fail "$(wc -l <"$work/96.rects") lines at 96 dpi, $(wc -l <"$work/144.rects") at 144"
note "$count control windows at 144 dpi: 1.5 times their 96-dpi rectangles"

# The fonts scale too: the ink of "IP Address" (Label1 at the design's 36, 12, 64 wide
# with the IPA font, 13 high) at 144 dpi is 1.5 times its ink at 96 dpi (+-10 %) both ways.
read -r w96 h96 <<<"$(ink 96)"
read -r w144 h144 <<<"$(ink 144)"
awk -v a="$w96" -v b="$w144" -v c="$h96" -v d="$h144" \
  'BEGIN { exit !(b >= 1.35 * a && b <= 1.65 * a && d >= 1.35 * c && d <= 1.65 * c) }' ||
  fail "the text of Label1 is ${w96}x$h96 at 96 dpi and ${w144}x$h144 at 144 dpi"
note "the text of Label1: ${w96}x$h96 at 96 dpi, ${w144}x$h144 at 144 dpi"

if [[ -n $shots ]]; then
  mkdir -p "$shots"
  cp "$work/96.png" "$shots/windows-96dpi.png"
  cp "$work/144.png" "$shots/windows-144dpi.png"
fi
