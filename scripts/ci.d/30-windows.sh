#!/usr/bin/env bash
# The 32-bit Windows DLL, cross-built with MinGW-w64, and its tests under
# Wine: the export table check, the two Windows host programs and the whole
# suite. Headless: a fresh Wine prefix, no display, no Mono or Gecko.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)

cmake -S . -B build-windows -DTINTORA_WERROR=ON -DTINTORA_BUILD_TOOLS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build build-windows -j "$jobs"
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

ctest --test-dir build-windows --output-on-failure
echo "windows: build $((built - started)) s, Wine prefix and tests $(( $(date +%s) - built )) s"
