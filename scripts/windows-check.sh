#!/usr/bin/env bash
# Cross-builds the core library, relayctl.exe and relaysim.exe for Windows (mingw-w64,
# Winsock), then, where wine runs, checks them against the Linux programs on loopback:
# relayctl.exe against a Linux relaysim, and a Linux relayctl against relaysim.exe.
# When wine is missing or cannot run here, that step is skipped with the reason; under
# CI=true nothing is skipped: a missing or broken mingw-w64 or wine fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
out=$root/build-windows
say() { echo "windows-check: $*" >&2; }
ci() { [[ ${CI:-} == true ]]; }

if ! scripts/deps.sh run windows; then
  ci && { say "CI=true: the Windows packages (mingw-w64, wine) could not all be installed"; exit 1; }
  say "the Windows packages (mingw-w64, wine) could not all be installed; trying with what is here"
  scripts/deps.sh run
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { say "mingw-w64 (x86_64-w64-mingw32-g++-posix) is not installed: cannot cross-build"; exit 1; }

cmake --preset windows -DRELAYPANEL_WERROR=ON
cmake --build --preset windows
for exe in relaypanel.exe relayctl.exe relaysim.exe; do
  [[ -f $out/$exe ]] || { say "$out/$exe was not built"; exit 1; }
  # Self-contained: the C and C++ runtimes are linked in; only DLLs every Windows has.
  imports=$(x86_64-w64-mingw32-objdump -p "$out/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  for dll in $imports; do
    case ${dll,,} in
      kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | shell32.dll | ole32.dll | \
        oleaut32.dll | advapi32.dll | ws2_32.dll | msvcrt.dll | uxtheme.dll) ;;
      *) say "$exe imports $dll, which is not a system DLL"; exit 1 ;;
    esac
  done
done
say "built relaypanel.exe, relayctl.exe and relaysim.exe; they import only system DLLs"
# Their icon, version resource and (the window's) manifest, read back from the files.
tests/win32/resources-check.sh "$out"

# The portable ZIP: one folder with the three programs and the README.
(cd "$out" && cpack >/dev/null)
zip=$out/relaypanel-$(sed -n 's/^project(relaypanel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-windows-x64.zip
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
folder=$(basename "$zip" .zip)
[[ $listing == "$folder/README.txt $folder/relayctl.exe $folder/relaypanel.exe $folder/relaysim.exe " ]] ||
  { say "$zip holds: $listing"; exit 1; }
say "packaged $(basename "$zip")"
# The installer of the same files (wixl).
cmake --build --preset windows --target msi
say "built the installer relaypanel-*-windows-x64.msi"

# Outside CI a machine without wine still gets the cross build checked; in CI a skipped
# run would be a green run that checked nothing, so it fails.
skip() {
  if ci; then
    say "CI=true: cannot skip the run under wine: $*"
    exit 1
  fi
  say "skipping the run under wine: $*"
  exit 0
}
command -v wine >/dev/null || skip "wine is not installed"

# The Linux peers, built on their own so this script does not depend on another build.
cmake -S . -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRELAYPANEL_QT=OFF \
  -DRELAYPANEL_TESTS=OFF -DRELAYPANEL_WERROR=ON >/dev/null
cmake --build "$out/host" --target relaysim relayctl

# Headless, quiet, and in a prefix of its own under the build tree.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d "$out/wine-run.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 ||
    skip "wine could not set up its prefix: $(tail -n 3 "$work/wineboot.log" | tr '\n' ' ')"
fi
tests/win32/wine-prefix.sh ||
  skip "the prefix could not be prepared for the window checks"
probe=$(timeout 60 wine "$out/relayctl.exe" --version 2>"$work/probe.log") ||
  skip "wine cannot run Windows programs here: $(tail -n 3 "$work/probe.log" | tr '\n' ' ')"
[[ $probe == relayctl* ]] || skip "wine ran relayctl.exe --version but it printed '$probe'"

# The Winsock link against a peer on loopback, the Windows settings file layer's messages,
# and a save through a Unix symbolic link (which wine shows as a plain file).
links=$work/links
mkdir -p "$links/sub"
printf '[other]\r\nx=1\r\n\r\n' >"$links/sub/real.ini"
ln -s sub/real.ini "$links/link.ini"
timeout 120 wine "$out/tests/platform_check.exe" "$(winepath -w "$links")" | tr -d '\r' |
  tee "$work/platform.log" >&2 || { say "platform_check.exe failed under wine"; exit 1; }
grep -q '^ok: 0 failed$' "$work/platform.log" || { say "platform_check.exe did not finish"; exit 1; }
[[ -L $links/link.ini && $(readlink "$links/link.ini") == sub/real.ini ]] ||
  { say "the save through a Unix symbolic link replaced the link"; exit 1; }
say "the Winsock link and the Windows settings file layer under wine: ok"

# Starts a simulator in the background; sets port to the port it chose.
start_sim() {
  local log=$1
  shift
  # Made here: the background child may not have opened it yet when it is first read.
  : >"$log.out"
  "$@" --port 0 --outputs 0x21 >"$log.out" 2>"$log.err" &
  pids+=($!)
  port=
  for _ in $(seq 1 300); do
    port=$(sed -n 's/^relaysim listening on [0-9.]*:\([0-9]*\)\r\{0,1\}$/\1/p' "$log.out")
    [[ -n $port ]] && return 0
    sleep 0.1
  done
  say "$* did not start: $(cat "$log.err")"
  exit 1
}

# relayctl.exe under wine against the Linux simulator.
start_sim "$work/linux-sim" "$out/host/relaysim"
status=$(timeout 60 wine "$out/relayctl.exe" -H 127.0.0.1 -p "$port" status | tr -d '\r') || {
  say "relayctl.exe status failed under wine"
  exit 1
}
[[ $status == *"outputs 33 "* ]] || { say "relayctl.exe status printed: $status"; exit 1; }
switched=$(timeout 60 wine "$out/relayctl.exe" -H 127.0.0.1 -p "$port" on 3 | tr -d '\r') || {
  say "relayctl.exe on 3 failed under wine"
  exit 1
}
[[ $switched == "outputs 37 "* ]] || { say "relayctl.exe on 3 printed: $switched"; exit 1; }
say "relayctl.exe status and on 3 under wine against the Linux relaysim: ok"

# The machine-wide lock (a named mutex in Global\): a holder switching five channels a
# second apart keeps it; a second relayctl.exe meanwhile gives up with the lock's error.
timeout 120 wine "$out/relayctl.exe" -H 127.0.0.1 -p "$port" -q on 4-8 --stagger 1000 \
  >"$work/holder.out" 2>&1 &
holder=$!
# The holder has the lock once it has switched its first channel.
held=
for _ in $(seq 1 100); do
  [[ $("$out/host/relayctl" -H 127.0.0.1 -p "$port" outputs) != 37 ]] && { held=1; break; }
  sleep 0.1
done
[[ -n $held ]] || { say "the lock's holder switched nothing within 10 s: $(cat "$work/holder.out")"; exit 1; }
refused=$(timeout 60 wine "$out/relayctl.exe" -H 127.0.0.1 -p "$port" --lock-timeout 1 --json \
  on 2 | tr -d '\r') && { say "relayctl.exe on 2 was not held by the lock: $refused"; exit 1; }
[[ $refused == *'"error":"lock"'*'Global\\relaypanel-relayctl-127.0.0.1-'* ]] ||
  { say "relayctl.exe on 2 while the lock was held printed: $refused"; exit 1; }
wait "$holder" || { say "the lock's holder failed: $(cat "$work/holder.out")"; exit 1; }
say "two relayctl.exe under wine meet at the Global\\ lock: ok"

# The Linux relayctl against relaysim.exe under wine.
start_sim "$work/wine-sim" timeout 120 wine "$out/relaysim.exe"
switched=$("$out/host/relayctl" -H 127.0.0.1 -p "$port" -t 2000 on 3) || {
  say "relayctl on 3 against relaysim.exe failed: $(cat "$work/wine-sim.err")"
  exit 1
}
[[ $switched == "outputs 37 "* ]] || { say "relayctl against relaysim.exe printed: $switched"; exit 1; }
say "relayctl against relaysim.exe under wine: ok"

# The window: relaypanel.exe on Xvfb, worked with clicks and keys against a Linux relaysim.
# (It starts a wineserver of its own: the one above ran without a display.)
timeout 300 tests/win32/panel-check.sh "$out" "$out/host"
# A settings file it cannot save: read-only, and on a full disk (as root, in a mount
# namespace of its own).
timeout 300 tests/win32/panel-save-check.sh "$out"
# The window at 96 and 144 dpi; the installer's install, shortcut and uninstall.
timeout 300 tests/win32/dpi-check.sh "$out"
timeout 300 tests/win32/msi-check.sh "$out"
say "relaypanel.exe under wine: ok"
