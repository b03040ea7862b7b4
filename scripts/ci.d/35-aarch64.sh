#!/usr/bin/env bash
# aarch64, where long double is not the x87 format and the extended steps
# run in software: the library and the whole suite cross-built with clang
# for aarch64-linux-gnu and run under qemu-aarch64, the suite's exports hash
# included (it must equal the value x86-64 gives, which the x86-64 build
# checks too). Packages: the aarch64 group (scripts/packages/aarch64.txt).
# The test preset leaves out WorkerThreads.ForkedChildGoesOnWithoutTheParentsWorkers:
# qemu's user mode asserts in the forked child of a process that has threads
# (qemu_plugin_vcpu_init_hook) before the child runs any of the library, so
# the fork test runs on the native builds only; and qemu starts threads of its
# own, so the test that counts the process's threads does too (the aarch64
# test preset leaves both out).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests aarch64
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$(date +%s)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target tintora_exports_hash
ctest --preset default -R '^exports_hash_matches_x86_64$'

cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs"
built=$(date +%s)
ctest --preset aarch64 -j "$jobs"
echo "aarch64: build $((built - started)) s, tests under qemu $(( $(date +%s) - built )) s"
