#!/usr/bin/env bash
# The 32-bit Windows DLL, cross-built with MinGW-w64, and its tests under
# Wine: the export table check, the two Windows host programs and the whole
# suite. Headless: a fresh Wine prefix, no display, no Mono or Gecko.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests windows
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$(date +%s)

cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 -j "$jobs"
built=$(date +%s)

prefix_root=$(mktemp -d)
export WINEPREFIX="$prefix_root/wine"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
finish() {
  wineserver -w 2>/dev/null || true
  rm -rf "$prefix_root"
}
trap finish EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w

ctest --preset windows-i686
echo "windows: build $((built - started)) s, Wine prefix and tests $(( $(date +%s) - built )) s"
