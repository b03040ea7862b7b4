#!/usr/bin/env bash
# The test suite built with ThreadSanitizer: engines used from many threads
# at once (and worker threads sharing one picture) must not race. Any report
# fails the run. TSAN_BUILD names the build tree (default build-tsan),
# TINTORA_JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${TSAN_BUILD:-build-tsan}
cmake --preset tsan -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
