#!/usr/bin/env bash
# Every libFuzzer target, built with clang, for a bounded time from its seed
# corpus; any crash fails the run. The targets run side by side, one a core,
# each for 45 s, or less where the cores are too few for all of them at
# once: the fuzzing fits 90 s on any machine (FUZZ_SECONDS and
# FUZZ_TOTAL_SECONDS say otherwise). scripts/fuzz.sh runs them longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_SECONDS=${FUZZ_SECONDS:-45} FUZZ_TOTAL_SECONDS=${FUZZ_TOTAL_SECONDS:-90} exec bash scripts/fuzz.sh
