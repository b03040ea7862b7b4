#!/usr/bin/env bash
# Builds the benchmarks in Release and prints the ratio table (medians of
# five repetitions, all measured in this run). Extra arguments go to the
# benchmark program, e.g. --benchmark_filter=apply.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTINTORA_BUILD_BENCH=ON -DTINTORA_BUILD_TESTS=OFF \
  -DTINTORA_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench -j2 --target tintora_bench
build-bench/bench/tintora_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 "$@"
