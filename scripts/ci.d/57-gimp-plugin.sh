#!/usr/bin/env bash
# The GIMP plug-in built (the gimp-plugin preset) and run headless by GIMP on
# the samples: its pixels must be those of 'tintora correct'.
# TINTORA_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tools gimp
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset gimp-plugin >/dev/null
cmake --build --preset gimp-plugin -j "$jobs"
ctest --test-dir build-gimp/tools --output-on-failure
