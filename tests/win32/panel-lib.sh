# Helpers of the window checks: start an Xvfb display and relaypanel.exe under wine on it,
# find its window, click at client-area positions, capture the window and read its pixels.
# Needs: DISPLAY, WINEPREFIX, PANEL_EXE; sets WID, PANEL_PID, PANEL_ERR, MENU_HEIGHT.

CLIENT_HEIGHT=343

# A command that fails under set -e ends the check without a word: remember the last one
# (-E carries the trap into the functions), and say it when the check ends that way.
set -E
trap 'PANEL_LAST_ERROR="line $LINENO: \"$BASH_COMMAND\" exited $?"' ERR
PANEL_FAILED=
# report_end STATUS: from a script's exit trap.
report_end() {
  if (($1 != 0)) && [[ -z $PANEL_FAILED ]]; then
    echo "panel-check: FAIL: ended by ${PANEL_LAST_ERROR:-status $1}" >&2
  fi
}

fail() {
  PANEL_FAILED=1
  echo "panel-check: FAIL: $*" >&2
  exit 1
}
note() { echo "panel-check: $*" >&2; }

# wait_until LIMIT COMMAND...: runs COMMAND until it succeeds, at most LIMIT seconds; its
# status is the last run's. The one wait on what nothing announces (the X window list, a
# window's pixels, a file another program writes): each is looked at again every 0.1 s.
wait_until() {
  local limit=$1
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# visible_window PATTERN: prints the first visible window whose name matches; fails if none.
visible_window() {
  local found
  found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
  [[ -n $found ]] && echo "$found"
}

# Waits up to $2 seconds (default 30) for a visible window whose name matches $1.
wait_window() {
  wait_until "${2:-30}" visible_window "$1" || true
}

# start_display WORK: a fresh wineserver on an Xvfb display of its own; sets XVFB_PID and
# DISPLAY. A wineserver still running from programs started without a display keeps their
# headless desktop: windows would open there, not on this Xvfb.
start_display() {
  local work=$1
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  # Xvfb writes its display's number on the pipe once it takes clients: read as it comes.
  # The pipe stays open (fd 5) as long as the check runs, so Xvfb never writes to a closed one.
  local display=
  exec 5< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log")
  XVFB_PID=$!
  read -r -t 5 -u 5 display || true
  [[ -n $display ]] || fail "Xvfb gave no display within 5 s: $(tail -n 3 "$work/xvfb.log")"
  export DISPLAY=:$display
}

# end_display WORK: from a script's exit trap: the program, the wineserver and the display
# end, and WORK goes unless PANEL_KEEP is set.
end_display() {
  if [[ -n ${PANEL_PID:-} ]]; then kill "$PANEL_PID" 2>/dev/null; fi
  timeout 30 wineserver -k 2>/dev/null
  if [[ -n ${XVFB_PID:-} ]]; then kill "$XVFB_PID" 2>/dev/null; fi
  if [[ -n ${PANEL_KEEP:-} ]]; then echo "panel-check: kept $1" >&2; else rm -rf "$1"; fi
}

# start_panel DIR [wine start options...]: runs the program with DIR as its current
# directory, as a user starting it there would. Its output goes to DIR/panel.out and
# DIR/panel.err, or to $PANEL_LOG.out and $PANEL_LOG.err when PANEL_LOG is set.
start_panel() {
  local dir=$1
  shift
  local started=$SECONDS log=${PANEL_LOG:-$dir/panel}
  PANEL_ERR=$log.err
  (cd "$dir" && exec wine "$PANEL_EXE" "$@" >"$log.out" 2>"$PANEL_ERR") &
  PANEL_PID=$!
  WID=$(wait_window '^DU Rorez 9212  Ver' 40)
  [[ -n $WID ]] || fail "the window did not appear within 40 s: $(tail -n 5 "$PANEL_ERR")"
  note "window shown after $((SECONDS - started)) s"
  local height
  height=$(xwininfo -id "$WID" | sed -n 's/^ *Height: *//p')
  MENU_HEIGHT=$((height - CLIENT_HEIGHT))
  ((MENU_HEIGHT > 0 && MENU_HEIGHT < 40)) || fail "window height $height: no menu bar above the client area"
  # Mapped is not yet painted: wait until the window's white background shows, and the
  # controls drawn after it: Edit1's edge at x 104, the status bar from y 324 and the first
  # page. A window that never shows them goes on to the checks, which say what is wrong.
  PAINT_SHOT=$dir.painted
  wait_until 10 window_painted ||
    note "the window's pixels 10 s after its showing: ${PAINTED[*]}"
}

# window_painted: the window's background and the controls drawn after it show, the first
# page's included (white left of output channel 3's frame, at 95,166; black before it is
# drawn). The pixels go to PAINTED.
window_painted() {
  capture "$PAINT_SHOT"
  read -r -a PAINTED <<<"$(pixels "$PAINT_SHOT" 2,2 440,60 104,18 200,324 95,166)"
  [[ ${PAINTED[*]:0:2} == "FFFFFF FFFFFF" && ${PAINTED[2]} != FFFFFF && ${PAINTED[3]} != FFFFFF &&
    ${PAINTED[4]} == FFFFFF ]]
}

# file_menu_open: the File menu's pop-up is displayed: a window of the program's own at the
# left end of the menu bar, just below it. (A hint's tooltip, also a window of its own,
# opens by the mouse pointer.)
file_menu_open() {
  local x y window
  read -r x y <<<"$(xdotool getwindowgeometry "$WID" 2>/dev/null |
    sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')"
  [[ -n $x ]] || return 1
  for window in $(xdotool search --onlyvisible --pid "$(xdotool getwindowpid "$WID")" 2>/dev/null); do
    [[ $window == "$WID" ]] && continue
    [[ $(xdotool getwindowgeometry "$window" 2>/dev/null |
      sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p') == "$x,$((y + MENU_HEIGHT))" ]] && return 0
  done
  return 1
}
file_menu_closed() { ! file_menu_open; }

# menu_command LETTER: File > the command of that access key, as a user types it: Alt+F,
# and once the menu is displayed, the letter.
menu_command() {
  wait_until 10 file_menu_closed || fail "the File menu was still open 10 s after its last use"
  xdotool key --window "$WID" alt+f
  wait_until 10 file_menu_open || fail "Alt+F did not open the File menu within 10 s"
  xdotool key --window "$WID" "$1"
}

# Waits up to $1 seconds for the program to end; sets EXIT_CODE ("timeout" if it did not,
# and then ends it).
wait_panel_exit() {
  local limit=$1 timer ended= status=0
  # Ended already (the log-off waits for it): its status is kept; look before another
  # background job starts, which drops the ended one from the jobs that wait -n knows.
  if ! kill -0 "$PANEL_PID" 2>/dev/null; then
    wait "$PANEL_PID" || status=$?
    EXIT_CODE=$status
    return 0
  fi
  # The limit runs beside the program; wait returns at whichever ends first.
  sleep "$limit" &
  timer=$!
  wait -n -p ended "$PANEL_PID" "$timer" || status=$?
  if [[ $ended == "$PANEL_PID" ]]; then
    kill "$timer" 2>/dev/null || true
    EXIT_CODE=$status
  else
    EXIT_CODE=timeout
    kill "$PANEL_PID" 2>/dev/null || true
  fi
}

# click X Y: a left click at client-area position (X, Y). The caller waits for its effect.
click() {
  xdotool mousemove --window "$WID" "$1" $(($2 + MENU_HEIGHT)) click 1
}

# capture FILE: the window's own pixels (xwd of the window, not of the screen).
capture() {
  xwd -id "$WID" -silent >"$1.xwd"
  convert "$1.xwd" "$1.png"
}

# pixels FILE X,Y ...: the colours (RRGGBB) at client-area positions, one line.
pixels() {
  local file=$1 format=
  shift
  for at in "$@"; do
    format+="%[hex:p{${at%,*},$((${at#*,} + MENU_HEIGHT))}] "
  done
  convert "$file.png" -format "$format" info: | sed 's/ $//'
  echo
}
