#!/usr/bin/env bash
# Installs what the tool needs (compiler, CMake, libpng, zlib, libjpeg), builds
# the library and the tintora tool without the tests (the install preset, in
# build-install/), and corrects the sample image with it. The result goes to
# out/chelsea-corrected.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tools
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset install >/dev/null
cmake --build --preset install -j "$jobs" --target tintora_tool >/dev/null
mkdir -p out
build-install/tools/tintora correct samples/chelsea.png out/chelsea-corrected.png --force
echo "Corrected image: $(pwd)/out/chelsea-corrected.png"
