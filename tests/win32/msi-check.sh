#!/usr/bin/env bash
# The installer under wine: relaypanel-<version>-windows-x64.msi declares a per-user
# installation without elevation; `msiexec /i /qn` puts the ZIP's four files in the
# user's programs folder and a Start-menu shortcut whose "Start in" is a folder of the
# user's; the window started from the shortcut runs there and keeps its settings file
# there (its address set to 127.0.0.1 first: nothing is sent anywhere else);
# `msiexec /x /qn` removes the programs and the shortcut and leaves the settings file.
# Usage: msi-check.sh BUILD_WINDOWS_DIR
# WINEPREFIX must be a prefix prepared by wine-prefix.sh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "$1" && pwd)
: "${WINEPREFIX:?}"
# The shortcut stays in the prefix: wine's menu builder would copy it to this machine's
# desktop menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe="
source "$here/panel-lib.sh"
version=$(sed -n 's/^project(relaypanel VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
msi=$out/relaypanel-$version-windows-x64.msi
[[ -f $msi ]] || fail "$msi was not built (cmake --build --preset windows --target msi)"

work=$(mktemp -d "$out/msi-check.XXXXXX")
XVFB_PID=
installed=
cleanup() {
  report_end $?
  set +e
  if [[ -n $installed ]]; then timeout 120 wine msiexec /x "$(winepath -w "$msi")" /qn >/dev/null 2>&1; fi
  end_display "$work"
}
trap cleanup EXIT

# ---- What the package declares (msitools). --------------------------------------------
# Word count 10: compressed (2) and no elevation needed (8); no ALLUSERS: per user.
word_count=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
(((word_count & 8) == 8)) || fail "the package's word count $word_count asks for elevation"
msiinfo export "$msi" Property >"$work/property.idt"
! grep -q '^ALLUSERS' "$work/property.idt" || fail "the package sets ALLUSERS: $(grep '^ALLUSERS' "$work/property.idt")"
msiinfo export "$msi" File | tail -n +4 | cut -f 3 | sort | tr '\n' ' ' >"$work/files"
[[ $(cat "$work/files") == "README.txt relayctl.exe relaypanel.exe relaysim.exe " ]] ||
  fail "the package holds $(cat "$work/files")"
note "the package: per user, no elevation, the ZIP's four files: ok"

# ---- Install. ---------------------------------------------------------------------------
start_display "$work"
user=$(winepath -u "$(wine cmd /c echo '%USERPROFILE%' | tr -d '\r')")
programs=$user/AppData/Local/Programs/relaypanel
settings=$user/AppData/Local/relaypanel
link="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/relaypanel.lnk"
# A settings folder of an earlier run would hide one the install did not make.
rm -rf "$settings"
timeout 120 wine msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/install.log")" ||
  fail "msiexec /i failed: $(iconv -c -f UTF-16LE -t UTF-8 "$work/install.log" 2>/dev/null | tail -n 5)"
installed=1
for file in relaypanel.exe relayctl.exe relaysim.exe README.txt; do
  cmp -s "$programs/$file" "$out/$file" || cmp -s "$programs/$file" "$here/../../packaging/windows/$file" ||
    fail "$programs/$file is not the built file"
done
[[ -d $settings ]] || fail "the install made no folder $settings"
[[ -f $link ]] || fail "no Start-menu shortcut $link"
# The shortcut as the shell reads it.
wine "$out/tests/linkinfo.exe" "$(winepath -w "$link")" | tr -d '\r' >"$work/link" ||
  fail "the shortcut could not be read"
[[ $(sed -n 's/^target //p' "$work/link") == "$(winepath -w "$programs/relaypanel.exe")" ]] ||
  fail "the shortcut's target: $(sed -n 's/^target //p' "$work/link")"
[[ $(sed -n 's/^folder //p' "$work/link") == "$(winepath -w "$settings")"* ]] ||
  fail "the shortcut's Start in: $(sed -n 's/^folder //p' "$work/link")"
note "msiexec /i: the programs, the settings folder, the shortcut starting there: ok"

# ---- The window from the shortcut. --------------------------------------------------------
printf '[relaypanel]\r\nIPV4=127.0.0.1\r\n\r\n' >"$settings/relaypanel.ini"
# As Explorer opens it: the shell resolves the shortcut.
(cd / && exec wine start /unix "$link" >"$work/start.out" 2>"$work/start.err") &
WID=$(wait_window '^DU Rorez 9212  Ver' 40)
[[ -n $WID ]] || fail "the shortcut opened no window within 40 s: $(tail -n 5 "$work/start.err")"
PANEL_PID=$(xdotool getwindowpid "$WID")
MENU_HEIGHT=$(($(xwininfo -id "$WID" | sed -n 's/^ *Height: *//p') - CLIENT_HEIGHT))
[[ $(readlink "/proc/$PANEL_PID/cwd") == "$(cd "$settings" && pwd -P)" ]] ||
  fail "the window runs in $(readlink "/proc/$PANEL_PID/cwd"), not $settings"
menu_command x
# Not a child of this shell: wait for the process to go, then for the file.
for ((i = 0; i < 200; i++)); do kill -0 "$PANEL_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PANEL_PID" 2>/dev/null && fail "the window did not end within 20 s of File > Exit"
PANEL_PID=
# The final save wrote the main keys beside the address it was given.
grep -q $'^UseExit=0\r$' "$settings/relaypanel.ini" && grep -q $'^IPV4=127.0.0.1\r$' "$settings/relaypanel.ini" ||
  fail "the settings file after File > Exit: $(cat "$settings/relaypanel.ini")"
[[ ! -e $programs/relaypanel.ini ]] || fail "the window wrote a settings file beside the program"
cp "$settings/relaypanel.ini" "$work/settings.ini"
note "the window from the shortcut runs in $settings and keeps relaypanel.ini there: ok"

# ---- Uninstall. ----------------------------------------------------------------------------
timeout 120 wine msiexec /x "$(winepath -w "$msi")" /qn ||
  fail "msiexec /x failed"
installed=
for file in relaypanel.exe relayctl.exe relaysim.exe README.txt; do
  [[ ! -e $programs/$file ]] || fail "msiexec /x left $programs/$file"
done
[[ ! -e $programs ]] || fail "msiexec /x left the folder $programs"
[[ ! -e $link ]] || fail "msiexec /x left the shortcut"
cmp -s "$settings/relaypanel.ini" "$work/settings.ini" || fail "msiexec /x changed or removed the settings file"
note "msiexec /x: programs and shortcut gone, the settings file kept: ok"
