#!/usr/bin/env bash
# relaypanel.exe under wine on Xvfb, worked as a user would: started in a directory of its
# own, clicked at the design's pixel positions, closed through the menu, the keyboard and
# a log-off, against a Linux relaysim on loopback (never any other address).
# Usage: panel-check.sh BUILD_WINDOWS_DIR HOST_BUILD_DIR [SCREENSHOT_DIR]
# WINEPREFIX must be a prefix prepared by wine-prefix.sh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
shots=${3:-}
export PANEL_EXE=$out/relaypanel.exe
: "${WINEPREFIX:?}"
source "$here/panel-lib.sh"

work=$(mktemp -d "$out/panel-check.XXXXXX")
XVFB_PID=
sim_pid=
cleanup() {
  report_end $?
  set +e
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null; fi
  end_display "$work"
}
trap cleanup EXIT
start_display "$work"

# The window's client area, in pixels (the design's positions; pages start at (8, 88):
# the page control at (4, 64) and its page area at (4, 24) inside it).
group1_x=12 group1_y=92
indicator() { echo "$((group1_x + 36 + 24 * ($1 - 1) + 10)),$((group1_y + $2 + 10))"; }
outputs_at() { for n in 1 2 3 4 5 6 7 8; do indicator "$n" 64; done; }
inputs_at() { for n in 1 2 3 4 5 6 7 8; do indicator "$n" 40; done; }
link_at="$((group1_x + 8 + 10)),$((group1_y + 52 + 10))"

# shown FILE AT...: what each position shows, one letter each: L lime, Y yellow, R red,
# - anything else (a hidden indicator lets its frame show).
shown() {
  local file=$1 letters=
  shift
  for colour in $(pixels "$file" "$@"); do
    case $colour in
      00FF00) letters+=L ;;
      FFFF00) letters+=Y ;;
      FF0000) letters+=R ;;
      *) letters+=- ;;
    esac
  done
  echo "$letters"
}
# The 8 outputs, the 8 inputs and the link indicator.
indicators() { shown "$1" $(outputs_at) $(inputs_at) "$link_at"; }


# ---- 1. First run in an empty directory: geometry, the logo link, File > Exit. ---------
first=$work/first
mkdir -p "$first"
export URLRECORD_FILE=$work/urls.txt
# The shell's http handler records the URL it is handed.
recorder=$(winepath -w "$out/tests/urlrecord.exe")
timeout 60 wine reg add 'HKLM\Software\Classes\http\shell\open\command' /ve /f \
  /d "\"$recorder\" \"%1\"" >/dev/null 2>&1 || fail "could not set the prefix's http handler"
start_panel "$first"
capture "$work/first-operation"
# Outer rectangles at the design's pixels: Edit1 (104, 8, 105 x 21), the frame of output
# channel 3 (the design's 84, 64 in GroupBox1), the status bar from y 324 down.
# (A sunken edge's right column is white: Edit1's last dark column is its inner edge, 207.)
read -r -a edge <<<"$(pixels "$work/first-operation" 103,18 104,18 207,18 209,18 \
  "$((group1_x + 84 - 1)),$((group1_y + 74))" "$((group1_x + 84 + 20)),$((group1_y + 74))" \
  "$((group1_x + 84 + 21)),$((group1_y + 74))" 200,323 200,324)"
[[ ${edge[0]} == FFFFFF && ${edge[1]} != FFFFFF && ${edge[2]} != FFFFFF && ${edge[3]} == FFFFFF ]] ||
  fail "Edit1 is not at x 104..208: ${edge[*]:0:4}"
[[ ${edge[4]} == FFFFFF && ${edge[5]} != FFFFFF && ${edge[6]} == FFFFFF ]] ||
  fail "PB3 is not at x 96..116: ${edge[*]:4:3}"
[[ ${edge[7]} == FFFFFF && ${edge[8]} != FFFFFF ]] || fail "the status bar does not start at y 324"
# Nothing is known yet: every indicator hidden.
got=$(indicators "$work/first-operation")
[[ $got == "-----------------" ]] || fail "indicators at start: $got"
# The logo opens the maker's home page through the shell's http handler.
click 376 32
wait_until 5 test -s "$URLRECORD_FILE" || true  # the check below says what was launched
[[ $(cat "$URLRECORD_FILE" 2>/dev/null) == "http://www.velmora.com" ]] ||
  fail "a click on the logo launched '$(cat "$URLRECORD_FILE" 2>/dev/null)'"
click 100 74  # the "Option" tab
# The page is shown once S_CBx_1's top edge is drawn at row 124.
option_shown() {
  local top
  capture "$work/first-option"
  read -r -a top <<<"$(pixels "$work/first-option" 100,123 100,124)"
  [[ ${top[0]} == FFFFFF && ${top[1]} != FFFFFF ]]
}
wait_until 10 option_shown || true  # the checks below say what the page shows
# S_CBx_1 (the design's 56, 32 in GroupBox2 at 28, 4): a drop-down list from row 124, 21
# high, or 22 under wine, where the list's item is never shorter than the IPA font, which
# is 1 px taller than the design's (a sunken edge's last row is white, the row above it
# light grey).
read -r -a edge <<<"$(pixels "$work/first-option" 100,123 100,124 100,144 100,145)"
[[ ${edge[0]} == FFFFFF && ${edge[1]} != FFFFFF && ${edge[2]} != FFFFFF && ${edge[3]} == FFFFFF ]] ||
  fail "S_CBx_1 is not at y 124 with a height of 21 (22 with the IPA font): ${edge[*]}"
# The lists are disabled at first (their check boxes unchecked) and keep the window colour,
# white here, not the button face (F5F5F5): a point of S_CBx_1's and of E_CBx_1's face
# right of the text and left of the arrow button, and one below S_CBx_1's text.
read -r -a face <<<"$(pixels "$work/first-option" 120,141 100,141 120,165)"
[[ ${face[*]} == "FFFFFF FFFFFF FFFFFF" ]] ||
  fail "the disabled lists' faces are ${face[*]}, not the window colour FFFFFF"
menu_command x
wait_panel_exit 20
[[ $EXIT_CODE == 0 ]] || fail "File > Exit ended with exit code $EXIT_CODE"
cmp "$first/relaypanel.ini" "$here/../support/data/first_run.ini" ||
  fail "the first-run settings file differs from tests/support/data/first_run.ini"
note "first run: geometry, logo link, File > Exit with exit code 0, first-run file: ok"

# ---- 2. Transmit, a channel click, a refused URL launch, Alt+F4. ---------------------
"$host/relaysim" --bind 127.0.0.1 --port 7070 --outputs 0x21 --inputs 0xF5 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
wait_until 5 grep -q listening "$work/sim.out" 2>/dev/null ||
  fail "relaysim did not start: $(cat "$work/sim.err")"

run=$work/transmit
mkdir -p "$run"
printf '[relaypanel]\r\nIPV4=127.0.0.1\r\n\r\n' >"$run/relaypanel.ini"
# No http handler: the shell refuses the launch.
timeout 60 wine reg delete 'HKLM\Software\Classes\http' /f >/dev/null 2>&1
: >"$URLRECORD_FILE"
start_panel "$run"
click 259 18  # Transmit
# Two exchanges on loopback; allow a loaded machine a few seconds to show them.
transmit_shown() {
  capture "$work/transmit"
  [[ $(indicators "$work/transmit") == *R ]]
}
wait_until 5 transmit_shown || true  # the check below says what is shown
# Outputs 0x21: channels 1 and 6 on; inputs 0xF5: clear bits 1 and 3, channels 2 and 4.
got=$(indicators "$work/transmit")
[[ $got == "L----L---Y-Y----R" ]] || fail "indicators after Transmit: $got, not L----L---Y-Y----R"
# A click on channel 3's frame switches it on: the datagram carries 0x25 = 37.
click "$((group1_x + 84 + 10))" "$((group1_y + 64 + 10))"
wait_until 5 grep -q 'VEDOVIZ137' "$work/sim.err" ||
  fail "no VEDOVIZ137 after a click on channel 3: $(tail -n 4 "$work/sim.err")"
status=$("$host/relayctl" -H 127.0.0.1 status)
[[ $status == *"outputs 37 "* ]] || fail "the controller shows '$status' after the click"
# The reply is shown once the exchange returns: wait for channel 3's indicator.
switched_shown() {
  capture "$work/switched"
  [[ $(indicators "$work/switched") == L-L* ]]
}
wait_until 10 switched_shown || true  # the check below says what is shown
got=$(indicators "$work/switched")
[[ $got == "L-L--L---Y-Y----R" ]] || fail "indicators after the click on channel 3: $got"
[[ -n $shots ]] && cp "$work/switched.png" "$work/operation-shot.png"
# Web Control with the shell refusing: the error box, captioned "エラー".
click 259 46
box=$(wait_window '^エラー$' 15)
[[ -n $box ]] || fail "no \"エラー\" box after a refused launch"
[[ ! -s $URLRECORD_FILE ]] || fail "a refused launch still reached a handler"
xdotool key --window "$box" Return
# Every hide costs 2 s without a window manager.
box_gone() { [[ -z $(xdotool search --onlyvisible --name '^エラー$' 2>/dev/null) ]]; }
wait_until 10 box_gone || fail "the \"エラー\" box was still open 10 s after Return"
xdotool key --window "$WID" alt+F4
wait_panel_exit 20
[[ $EXIT_CODE == 0 ]] || fail "Alt+F4 ended with exit code $EXIT_CODE"
grep -q $'^IPV4=127.0.0.1\r$' "$run/relaypanel.ini" || fail "the address was not kept"
note "Transmit, channel click, refused launch box, Alt+F4: ok"

# ---- 3. Log-off: the system asks, then goes ahead; the main keys are saved. ---------
run=$work/logoff
mkdir -p "$run"
printf '[relaypanel]\r\nIPV4=127.0.0.1\r\n\r\n' >"$run/relaypanel.ini"
start_panel "$run"
# The focus starts in Edit1; Tab goes on to Edit2, the HTTP port.
xdotool key --window "$WID" Tab End BackSpace BackSpace
xdotool type --window "$WID" 8080
# The system's messages overtake queued input: let the typing land first, that is, until
# the program's own text box holds it (X cannot read its text; the program answers for it).
edit_texts() { wine "$out/tests/edittext.exe" 'DU Rorez 9212  Ver' 2>/dev/null | tr -d '\r' || true; }
typed() { [[ $'\n'$(edit_texts)$'\n' == *$'\n8080\n'* ]]; }
wait_until 10 typed || fail "the text boxes never showed the typed 8080: $(edit_texts | tr '\n' '|')"
timeout 60 wineboot --end-session >/dev/null 2>&1 || true
wait_panel_exit 20
[[ $EXIT_CODE == 0 ]] || fail "the log-off ended the program with exit code $EXIT_CODE"
grep -q $'^Port=8080\r$' "$run/relaypanel.ini" || fail "the log-off did not save Port=8080: $(cat "$run/relaypanel.ini")"
note "log-off saves the main keys, exit code 0: ok"

# ---- 4. A minimised start (a shortcut's "Run: Minimized"): only the taskbar entry; the
# first showing, and with it the start preset, waits for the first restore. ------------
run=$work/minimised
mkdir -p "$run"
printf '[relaypanel]\r\nIPV4=127.0.0.1\r\nUseOnOff=1\r\n\r\n[ON/OFF]\r\nS_CBx_1=0\r\nS_ChB_1=1\r\n\r\n' \
  >"$run/relaypanel.ini"
sent_before=$(grep -c 'VEDOVIZ1' "$work/sim.err" || true)
# Its own copy, started in its own folder: the settings file is found there either way.
cp "$PANEL_EXE" "$run/"
(cd "$run" && exec wine start /wait /min /d "$(winepath -w "$run")" /unix "$run/relaypanel.exe" \
  >"$run/panel.out" 2>"$run/panel.err") &
PANEL_PID=$!
wait_until 20 grep -q '^UseExit=' "$run/relaypanel.ini" ||
  fail "the minimised start did not load its settings"
# What must not happen (a displayed window, a start preset sent) has no event to wait for:
# a normal start displays its window a fraction of a second after loading its settings;
# 2 s gives it ample time to do so wrongly before the check that it did not.
sleep 2
[[ -z $(xdotool search --onlyvisible --name '^DU Rorez 9212  Ver' 2>/dev/null) ]] ||
  fail "a minimised start displayed the window"
[[ $(grep -c 'VEDOVIZ1' "$work/sim.err" || true) == "$sent_before" ]] ||
  fail "a minimised start sent the start preset before the window was restored"
timeout 60 wineboot --end-session >/dev/null 2>&1 || true
wait_panel_exit 20
[[ $EXIT_CODE == 0 ]] || fail "the log-off after a minimised start ended with exit code $EXIT_CODE"
note "minimised start: no window, no start preset until restored: ok"

if [[ -n $shots ]]; then
  mkdir -p "$shots"
  cp "$work/operation-shot.png" "$shots/windows-operation.png"
  cp "$work/first-option.png" "$shots/windows-option.png"
fi
