#!/usr/bin/env bash
# relaypanel.exe under wine on Xvfb with a settings file it cannot save: one with the
# read-only attribute, whose every close is refused until the attribute is cleared, and one
# on a full disk, whose final save fails after the close was accepted and is shown in a box
# that stays until dismissed. Nothing here sends a datagram beyond 127.0.0.1.
# Usage: panel-save-check.sh BUILD_WINDOWS_DIR
# WINEPREFIX must be a prefix prepared by wine-prefix.sh. The full disk is a small tmpfs,
# mounted (as root) in a mount namespace of this script's own; without one it is skipped.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$1" && pwd)
: "${WINEPREFIX:?}"

# The wineserver opens the files for the programs: it must start in the namespace that
# holds the small disk, so everything below runs there.
if [[ -z ${PANEL_PRIVATE_MOUNTS:-} && $EUID == 0 ]] &&
  unshare --mount --propagation private true 2>/dev/null; then
  PANEL_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi

export PANEL_EXE=$out/relaypanel.exe
boxtext=$out/tests/boxtext.exe
source "$here/panel-lib.sh"

work=$(mktemp -d "$out/panel-save-check.XXXXXX")
XVFB_PID=
full=
cleanup() {
  report_end $?
  set +e
  # Detached now, gone once the wineserver lets go of its files.
  if [[ -n $full ]]; then umount -l "$full" 2>/dev/null; fi
  end_display "$work"
}
trap cleanup EXIT
start_display "$work"

title='DU Rorez 9212'
refused='Error...ON/OFF Write.'

# settings_file TIMER USEEXIT: the first-run file on loopback, the timer as written
# (0x0A reads as 10, and the final save writes it back as Timer=10), the auto-exit after
# 2 s armed or not.
settings_file() {
  sed -e $'s/^IPV4=.*/IPV4=127.0.0.1\r/' -e "s/^Timer=.*/Timer=$1"$'\r/' \
    -e $'s/^ExitSec=.*/ExitSec=2\r/' -e "s/^UseExit=.*/UseExit=$2"$'\r/' \
    "$here/../support/data/first_run.ini"
}

# The texts of the open boxes captioned with the application title, one line each.
box_texts() { wine "$boxtext" "$title" 2>/dev/null | tr -d '\r' || true; }

# box_open: such a box is open; its texts go to BOX_TEXTS.
box_open() {
  BOX_TEXTS=$(box_texts)
  [[ -n $BOX_TEXTS ]]
}
boxes_gone() { [[ -z $(box_texts) ]]; }

# wait_box LIMIT: waits up to LIMIT seconds for such a box; sets BOX_TEXTS.
wait_box() {
  BOX_TEXTS=
  wait_until "$1" box_open || true
}

# Return to each of the program's boxes (its 1-pixel helper window has the same name),
# then waits until none is left: every hide takes 2 s without a window manager.
dismiss_boxes() {
  local box size
  for box in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
    # A box may be gone between the search and here.
    size=$(xdotool getwindowgeometry "$box" 2>/dev/null | sed -n 's/^ *Geometry: //p') || continue
    [[ $size == 1x1 || -z $size ]] || xdotool key --window "$box" Return || true
  done
  wait_until 10 boxes_gone || fail "a box was still open 10 s after Return: $(box_texts)"
}

# Every box open shows the close refusal; the program runs on with its window displayed.
expect_refused() {
  local what=$1
  [[ -n $BOX_TEXTS ]] || fail "$what: no \"$title\" box within the limit"
  while IFS= read -r text; do
    [[ $text == "$refused" ]] || fail "$what: the box says '$text', not '$refused'"
  done <<<"$BOX_TEXTS"
  kill -0 "$PANEL_PID" 2>/dev/null || fail "$what: the program ended"
  [[ -n $(xdotool search --onlyvisible --name '^DU Rorez 9212  Ver' 2>/dev/null) ]] ||
    fail "$what: the window is no longer displayed"
}

file_exit() { menu_command x; }
close_key() { xdotool key --window "$WID" alt+F4; }

attrib() { timeout 60 wine attrib "$1" "$(winepath -w "$2")" >/dev/null 2>&1; }

# ---- 1. The read-only attribute: the auto-exit tick is refused, and tried again until
# the attribute is cleared; then the tick closes the window and saves. -----------------
run=$work/readonly-tick
mkdir -p "$run"
settings_file 0x0A 1 >"$run/relaypanel.ini"
cp "$run/relaypanel.ini" "$work/tick.before"
# Wine shows a file with no write bit at all as read-only and sets the attribute so.
attrib +r "$run/relaypanel.ini"
[[ $(stat -c %a "$run/relaypanel.ini") == 444 ]] ||
  fail "attrib +r left the mode $(stat -c %a "$run/relaypanel.ini"), not 444"
start_panel "$run"
wait_box 15
expect_refused "the auto-exit tick on a read-only file"
cmp -s "$run/relaypanel.ini" "$work/tick.before" || fail "the read-only file was changed"
attrib -r "$run/relaypanel.ini"
# The boxes still open are ended with the program.
wait_panel_exit 30
[[ $EXIT_CODE == 0 ]] || fail "the auto-exit once writable ended with exit code $EXIT_CODE"
grep -q $'^Timer=10\r$' "$run/relaypanel.ini" ||
  fail "the close once writable did not save Timer=10: $(head -n 5 "$run/relaypanel.ini")"
note "read-only file: the auto-exit refused, then saved once writable, exit code 0: ok"

# ---- 2. The read-only attribute: File > Exit and the close (Alt+F4) each refused, the
# file untouched; once cleared, File > Exit saves. -------------------------------------
run=$work/readonly-close
mkdir -p "$run"
settings_file 0x0A 0 >"$run/relaypanel.ini"
cp "$run/relaypanel.ini" "$work/close.before"
attrib +r "$run/relaypanel.ini"
start_panel "$run"
for close in "File > Exit" "Alt+F4"; do
  if [[ $close == Alt+F4 ]]; then close_key; else file_exit; fi
  wait_box 10
  expect_refused "$close on a read-only file"
  [[ $(wc -l <<<"$BOX_TEXTS") == 1 ]] || fail "$close opened more than one box: $BOX_TEXTS"
  dismiss_boxes
done
cmp -s "$run/relaypanel.ini" "$work/close.before" || fail "the read-only file was changed"
attrib -r "$run/relaypanel.ini"
file_exit
wait_panel_exit 20
[[ $EXIT_CODE == 0 ]] || fail "File > Exit once writable ended with exit code $EXIT_CODE"
grep -q $'^Timer=10\r$' "$run/relaypanel.ini" ||
  fail "File > Exit once writable did not save Timer=10: $(head -n 5 "$run/relaypanel.ini")"
note "read-only file: File > Exit and Alt+F4 refused, File > Exit saved once writable: ok"

# ---- 3. A full disk: the close is accepted (the unchanged presets can be written), the
# final save of the main keys finds no room for its temporary file. Its error stays in a
# box until dismissed, and goes to stderr; then the program ends with exit code 0. ------
if [[ -z ${PANEL_PRIVATE_MOUNTS:-} ]]; then
  note "skipping the full disk: no mount namespace of its own here (needs root)"
  exit 0
fi
full=$work/full
mkdir -p "$full"
mount -t tmpfs -o size=64k,mode=0755 relaypanel-check "$full" || fail "could not mount a tmpfs on $full"
settings_file 0x0A 0 >"$full/relaypanel.ini"
cp "$full/relaypanel.ini" "$work/full.before"
dd if=/dev/zero of="$full/filler" bs=4k >/dev/null 2>&1 || true
[[ $(stat -f -c %f "$full") == 0 ]] || fail "the tmpfs on $full still has room after filling it"
# The program's output must not go to the full disk.
PANEL_LOG=$work/full-panel start_panel "$full"
file_exit
wait_box 15
written='ストリームへの書き込みエラー.'
[[ $BOX_TEXTS == "$written" ]] || fail "the final save on a full disk showed '$BOX_TEXTS', not '$written'"
kill -0 "$PANEL_PID" 2>/dev/null || fail "the program ended while its box was open"
grep -qF "$title: $written" "$PANEL_ERR" ||
  fail "the final save's error is not on stderr: $(cat "$PANEL_ERR")"
[[ $(box_texts) == "$written" ]] || fail "the final save's box did not stay open"
dismiss_boxes
wait_panel_exit 20
[[ $EXIT_CODE == 0 ]] || fail "the close after the final save failed ended with exit code $EXIT_CODE"
cmp -s "$full/relaypanel.ini" "$work/full.before" || fail "the settings file on the full disk changed"
leftover=$(find "$full" -mindepth 1 ! -name relaypanel.ini ! -name filler -printf '%f ')
[[ -z $leftover ]] || fail "the failed save left $leftover on the full disk"
note "full disk: the final save's error in a box until dismissed and on stderr, exit code 0: ok"
