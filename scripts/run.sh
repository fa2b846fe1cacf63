#!/usr/bin/env bash
# Builds the programs and runs the window against the simulator on 127.0.0.1:7070.
# The demo keeps its own settings in build/demo/relaypanel.ini; yours are never touched.
# Without a display it runs the same demo under Xvfb, saves build/demo/relaypanel.png
# after pressing Transmit, and ends by itself.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/deps.sh run
# A first configuration leaves the tests out (they need the test packages); scripts/test.sh
# turns them on in the same build tree, and this script then keeps what it finds.
if [[ -f build/CMakeCache.txt ]]; then
  cmake --preset default >/dev/null
else
  cmake --preset default -DRELAYPANEL_TESTS=OFF >/dev/null
fi
cmake --build --preset default --target relaypanel relaysim relayctl

demo=build/demo
mkdir -p "$demo"
if [[ ! -f "$demo/relaypanel.ini" ]]; then
  # The rest of the file is written by the program on its first run.
  printf '[relaypanel]\r\nIPV4=127.0.0.1\r\n\r\n' >"$demo/relaypanel.ini"
fi

# The simulator prints "relaysim listening on ..." once its socket is bound; without that
# line (the port is taken, say by a relaysim started by hand) the demo would talk to
# whatever holds the port, or to nothing.
port=7070
build/relaysim --bind 127.0.0.1 --port "$port" --outputs 0x25 --inputs 0xF6 --wiggle 2 --quiet \
  >"$demo/relaysim.out" 2>"$demo/relaysim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^relaysim listening on ' "$demo/relaysim.out" && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^relaysim listening on ' "$demo/relaysim.out"; then
  echo "run: the simulator is not listening on UDP 127.0.0.1:$port: $(cat "$demo/relaysim.err")" >&2
  echo "run: is another program (an earlier relaysim?) using UDP port $port? 'ss -uapn sport = :$port' shows it; end it and run again" >&2
  exit 1
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  (cd "$demo" && ../relaypanel)
else
  echo "run: no display; running the demo under Xvfb" >&2
  xvfb-run -a -s "-screen 0 1024x768x24" scripts/demo-headless.sh "$demo"
fi
