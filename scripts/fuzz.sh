#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for FUZZ_SECONDS
# (default 600) from its seed corpus in fuzz/corpus/. The targets are those
# fuzz/CMakeLists.txt defines (the build writes their list). Each target is
# one process on one core: as many run at once as there are cores
# (FUZZ_PARALLEL says otherwise). The corpus a run grows is kept in the
# build tree for the next run; fuzz/corpus/ is never changed. Any crash,
# sanitizer report, broken invariant, timeout or memory blow-up fails the
# run, and the input that caused it is kept in $FUZZ_BUILD/artifacts/<target>/.
# FUZZ_TOTAL_SECONDS bounds the whole run's fuzzing time instead: each
# target gets that time over the rounds the cores need, FUZZ_SECONDS at most.
#
#   scripts/fuzz.sh                       every target, 10 minutes each
#   FUZZ_SECONDS=45 scripts/fuzz.sh       a bounded run
#   scripts/fuzz.sh fuzz_operations       one target
#
# FUZZ_BUILD names the build tree (default build-fuzz), TINTORA_JOBS the
# build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build hardening
seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build-fuzz}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${TINTORA_JOBS:-$cores}
parallel=${FUZZ_PARALLEL:-$cores}

cmake --preset fuzz -B "$build" >/dev/null
mapfile -t all <"$build/fuzz/targets.txt"
[ ${#all[@]} -gt 0 ] || { echo "fuzz: the build lists no fuzz target" >&2; exit 1; }
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
for target in "${targets[@]}"; do
  printf '%s\n' "${all[@]}" | grep -qx -- "$target" ||
    { echo "fuzz: no target $target (the targets: ${all[*]})" >&2; exit 2; }
done
cmake --build "$build" -j "$jobs" --target fuzz_targets
[ "$parallel" -ge 1 ] || parallel=1
if [ -n "${FUZZ_TOTAL_SECONDS:-}" ]; then
  rounds=$(((${#targets[@]} + parallel - 1) / parallel))
  share=$((FUZZ_TOTAL_SECONDS / rounds))
  [ "$share" -lt "$seconds" ] && seconds=$share
  [ "$seconds" -ge 1 ] || seconds=1
  echo "fuzz: ${#targets[@]} targets, $parallel at once: ${seconds}s each"
fi

root=$(cd "$build" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$root/logs"

fuzz_one() {  # target: runs it, and writes its exit status to logs/<target>.rc
  local target=$1 corpus="$root/corpus/$1" artifacts="$root/artifacts/$1" scratch="$root/tmp/$1" rc
  mkdir -p "$corpus" "$artifacts" "$scratch"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  # Every target takes rectangles, counts or sizes: the int32 edges are common words.
  set +e
  TMPDIR="$scratch" "$root/fuzz/$target" "$corpus" -dict=fuzz/int32-edges.dict \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$root/logs/$target.log" 2>&1
  rc=$?
  set -e
  rm -rf "$scratch"
  echo "$rc" >"$root/logs/$target.rc"
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "==> $target for ${seconds}s"
  rm -f "$root/logs/$target.rc"
  fuzz_one "$target" &
  running=$((running + 1))
done
wait || true

failed=()
summary=()
for target in "${targets[@]}"; do
  log="$root/logs/$target.log"
  rc=$(cat "$root/logs/$target.rc" 2>/dev/null || echo "unknown")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -n 1)
  units=$(find "$root/corpus/$target" -type f | wc -l)
  if [ "$rc" != 0 ]; then
    failed+=("$target")
    summary+=("$target: FAILED (exit $rc) after ${runs:-?} executions")
    grep -E 'ERROR|runtime error|invariant broken|SUMMARY|Test unit written|Base64' "$log" | head -n 20 >&2 || true
  else
    summary+=("$target: ${runs:-?} executions, no crash, corpus of $units inputs")
  fi
done
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $root/artifacts/, logs in $root/logs/)" >&2
  exit 1
fi
