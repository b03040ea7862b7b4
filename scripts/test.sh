#!/usr/bin/env bash
# Installs what the build needs, builds the library and its tests for x86-64
# and i386, and runs the suites. Build trees: build/ and build-i386/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tests tools
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DTINTORA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-i386 -DTINTORA_WERROR=ON -DTINTORA_BUILD_TOOLS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake
cmake --build build-i386 -j "$jobs"
ctest --test-dir build-i386 --output-on-failure -j "$jobs"
