#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for FUZZ_SECONDS
# (default 600) from its seed corpus in fuzz/corpus/. The corpus a run grows
# is kept in the build tree for the next run; fuzz/corpus/ is never changed.
# Any crash, sanitizer report, broken invariant, timeout or memory blow-up
# fails the run, and the input that caused it is kept in
# $FUZZ_BUILD/artifacts/<target>/.
#
#   scripts/fuzz.sh                       every target, 10 minutes each
#   FUZZ_SECONDS=45 scripts/fuzz.sh       the bounded CI run
#   scripts/fuzz.sh fuzz_operations       one target
#
# FUZZ_BUILD names the build tree (default build-fuzz), TINTORA_JOBS the
# build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build hardening
seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
all="fuzz_set_last_processing fuzz_load_file fuzz_apply_preset fuzz_operations fuzz_curves"
targets=${*:-$all}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets

root=$(cd "$build" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
summary=()
for target in $targets; do
  corpus="$root/corpus/$target"
  artifacts="$root/artifacts/$target"
  scratch="$root/tmp/$target"
  mkdir -p "$corpus" "$artifacts" "$scratch"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  log="$root/logs/$target.log"
  mkdir -p "$(dirname "$log")"
  echo "==> $target for ${seconds}s"
  set +e
  # Every target takes rectangles, counts or sizes: the int32 edges are common words.
  TMPDIR="$scratch" "$root/fuzz/$target" "$corpus" -dict=fuzz/int32-edges.dict \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  set -e
  rm -rf "$scratch"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$rc" -ne 0 ]; then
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
