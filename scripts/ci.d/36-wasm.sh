#!/usr/bin/env bash
# WebAssembly: the library and the whole suite built with Debian's
# emscripten and run under node, the exports hash included (it must equal
# the value x86-64 gives). Tests that need what WebAssembly lacks (fork,
# FIFOs, file-size limits) skip. Packages: the wasm group
# (scripts/packages/wasm.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests wasm
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Debian's emscripten runs its JavaScript optimiser with node and finds the
# Debian node modules it needs (acorn) there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
started=$(date +%s)
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
built=$(date +%s)
ctest --preset wasm -j "$jobs"
echo "wasm: build $((built - started)) s, tests under node $(( $(date +%s) - built )) s"
