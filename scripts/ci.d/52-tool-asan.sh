#!/usr/bin/env bash
# The tintora tool and its end-to-end tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the tool-asan preset: asan with the tool on): the encoders'
# threads, the worker processes and the damaged-input paths run under them.
# Any report fails the run. TINTORA_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests tools
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build-tool-asan
cmake --preset tool-asan >/dev/null
cmake --build "$build" -j "$jobs" --target tintora_tool tintora_tooltests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only leaks inside the codec libraries are suppressed (the file says which).
export LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan-tool.supp:print_suppressions=0
TINTORA_TOOL=$(pwd)/$build/tools/tintora TINTORA_TOOLTEST_TMP=$(pwd)/$build/tooltest-tmp \
  "$build/tools/tintora_tooltests"
