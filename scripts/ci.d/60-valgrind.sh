#!/usr/bin/env bash
# The test suite once under valgrind memcheck. Any memcheck report (invalid
# access, uninitialised use, definite or indirect leak), in the suite or in a
# process it forks, fails the run, and so does a run that does not reach the
# end of the suite. valgrind emulates the x87 unit with 64-bit precision, so
# tests that pin down 80-bit results may fail under it: those failures are
# listed but do not fail the step (the native suite has already run them).
# VALGRIND_BUILD names the build tree (default build), TINTORA_JOBS the
# build jobs, VALGRIND_SHARDS the processes run at once (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests tools hardening
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${VALGRIND_BUILD:-build}
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target tintora_tests
logs="$build/valgrind"
rm -rf "$logs"
mkdir -p "$logs"
# memcheck runs one process on one core: the suite is cut into one shard a
# core (googletest's sharding), all run at once. VALGRIND_SHARDS says otherwise.
shards=${VALGRIND_SHARDS:-$(nproc 2>/dev/null || echo 2)}
# memcheck writes to a pipe, not to a file: a test that limits the size of
# the files its child may write would cut the child's report short.
run_shard() {  # index: the shard's suite log, memcheck log and exit status
  local i=$1
  set +e
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i TINTORA_TEST_TMP="$build/test-tmp" \
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --track-origins=yes \
    --child-silent-after-fork=no --log-fd=3 \
    "$build/tests/tintora_tests" --gtest_brief=1 3>&1 >"$logs/suite-$i.log" 2>&1 | cat >"$logs/memcheck-$i.log"
  echo "${PIPESTATUS[0]}" >"$logs/rc-$i"
}
for i in $(seq 0 $((shards - 1))); do run_shard "$i" & done
wait

failed=0
processes=0
for i in $(seq 0 $((shards - 1))); do
  rc=$(cat "$logs/rc-$i" 2>/dev/null || echo unknown)
  # Every process valgrind watched (the suite and any child it forked) ends its
  # report with an error summary; a missing or non-zero one fails the step.
  pids=$(grep -oE '^==[0-9]+==' "$logs/memcheck-$i.log" | tr -d '=' | sort -u)
  [ -n "$pids" ] || { echo "valgrind wrote no report for shard $i" >&2; failed=1; }
  for pid in $pids; do
    processes=$((processes + 1))
    if ! grep -q "^==$pid== ERROR SUMMARY: 0 errors" "$logs/memcheck-$i.log"; then
      echo "memcheck reported errors in process $pid (shard $i):" >&2
      grep -E "^==$pid==" "$logs/memcheck-$i.log" | head -n 80 >&2
      failed=1
    fi
  done
  if ! grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$logs/suite-$i.log"; then
    echo "shard $i of the suite did not run to its end under valgrind (exit $rc):" >&2
    tail -n 20 "$logs/suite-$i.log" >&2
    failed=1
  fi
  if [ "$rc" != 0 ] && [ "$rc" != 1 ]; then
    echo "valgrind ended shard $i with exit $rc" >&2
    failed=1
  fi
done
precision=$(cat "$logs"/suite-*.log | grep -E '^\[  FAILED  \] [A-Za-z]' | sed 's/ (.*//' | sort -u || true)
if [ -n "$precision" ]; then
  echo "failing only under valgrind's 64-bit x87 emulation (not memcheck reports):"
  echo "$precision"
fi
[ "$failed" -eq 0 ] || exit 1
echo "valgrind: no memcheck reports in $processes processes ($shards shards)"
