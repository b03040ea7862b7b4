#!/usr/bin/env bash
# Builds the benchmarks (the bench preset, in build-bench/) and prints the ratio table (the least of
# five repetitions, all measured in one run, the repetitions of all the
# benchmarks run in a shuffled order so that the two sides of a ratio meet
# the same spells of load) once for every kernel path:
# the machine's best (avx512 or avx2 where it has them), then the lower
# paths forced.
# Extra arguments go to the benchmark program, e.g. --benchmark_filter=apply;
# TINTORA_BENCH_PATHS="avx2" runs only the paths listed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build bench
jobs=${TINTORA_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target tintora_bench
# The avx512 path only where the processor has the features the library asks
# for (F, BW, VL, VBMI); elsewhere forcing it would run avx2 a second time.
paths="avx2 ssse3 baseline"
if [ "$(grep -m1 -ow -E 'avx512(f|bw|vl|vbmi)' /proc/cpuinfo 2>/dev/null | sort -u | wc -l)" -eq 4 ]; then
  paths="avx512 $paths"
fi
for path in ${TINTORA_BENCH_PATHS:-$paths}; do
  echo "=== TINTORA_CPU=$path"
  TINTORA_CPU=$path build-bench/bench/tintora_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true "$@"
done
