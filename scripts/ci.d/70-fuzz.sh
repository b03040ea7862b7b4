#!/usr/bin/env bash
# Every libFuzzer target, built with clang, for a bounded time from its seed
# corpus (45 s each unless FUZZ_SECONDS says otherwise); any crash fails the
# run. scripts/fuzz.sh runs them longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_SECONDS=${FUZZ_SECONDS:-45} exec bash scripts/fuzz.sh
