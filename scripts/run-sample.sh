#!/usr/bin/env bash
# Installs what the build needs, builds the tintora tool, and corrects the
# sample image with it. The result goes to out/chelsea-corrected.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DTINTORA_WERROR=ON >/dev/null
cmake --build build -j "$jobs" --target tintora_tool >/dev/null
mkdir -p out
build/tools/tintora correct samples/chelsea.png out/chelsea-corrected.png --force
echo "Corrected image: $(pwd)/out/chelsea-corrected.png"
