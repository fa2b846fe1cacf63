#!/usr/bin/env bash
# Installs the Debian packages of the named lists that are not installed yet:
#   scripts/deps.sh run test    reads scripts/packages-run.txt and scripts/packages-test.txt
# Lists: run (build and run the window and the simulator), test (the test suite), ci (CI's
# extra checks), windows (the cross build and wine), bench (the benchmarks).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ $# -gt 0 ]] || { echo "usage: scripts/deps.sh LIST... (run, test, ci, windows, bench)" >&2; exit 2; }

missing=()
for name in "$@"; do
  list=$here/packages-$name.txt
  [[ -f $list ]] || { echo "deps: no package list '$name' ($list)" >&2; exit 2; }
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    [[ " ${missing[*]} " == *" $pkg "* ]] && continue
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
  done <"$list"
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
