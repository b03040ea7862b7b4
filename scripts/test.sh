#!/usr/bin/env bash
# Installs what the build needs, builds the library and its tests for x86-64
# and i386, and runs the suites. Build trees: build/ and build-i386/ (the
# presets default and i386). TINTORA_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tests tools
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}

for preset in default i386; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
