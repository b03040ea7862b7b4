#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (float-cast-overflow included); any report fails the run, and so does a
# block of the library's own heap left allocated (LeakSanitizer).
# ASAN_BUILD names the build tree (default build-asan), TINTORA_JOBS the
# parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${ASAN_BUILD:-build-asan}
cmake --preset asan -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
