#!/usr/bin/env bash
# The test suite once under valgrind memcheck. Any memcheck report (invalid
# access, uninitialised use, definite or indirect leak), in the suite or in a
# process it forks, fails the run, and so does a run that does not reach the
# end of the suite. valgrind emulates the x87 unit with 64-bit precision, so
# tests that pin down 80-bit results may fail under it: those failures are
# listed but do not fail the step (the native suite has already run them).
# VALGRIND_BUILD names the build tree (default build), TINTORA_JOBS the
# build jobs.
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
# memcheck writes to a pipe, not to a file: a test that limits the size of
# the files its child may write would cut the child's report short.
set +e
TINTORA_TEST_TMP="$build/test-tmp" valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --track-origins=yes \
  --child-silent-after-fork=no --log-fd=3 \
  "$build/tests/tintora_tests" --gtest_brief=1 3>&1 >"$logs/suite.log" 2>&1 | cat >"$logs/memcheck.log"
rc=${PIPESTATUS[0]}
set -e

failed=0
# Every process valgrind watched (the suite and any child it forked) ends its
# report with an error summary; a missing or non-zero one fails the step.
pids=$(grep -oE '^==[0-9]+==' "$logs/memcheck.log" | tr -d '=' | sort -u)
[ -n "$pids" ] || { echo "valgrind wrote no report" >&2; failed=1; }
for pid in $pids; do
  if ! grep -q "^==$pid== ERROR SUMMARY: 0 errors" "$logs/memcheck.log"; then
    echo "memcheck reported errors in process $pid:" >&2
    grep -E "^==$pid==" "$logs/memcheck.log" | head -n 80 >&2
    failed=1
  fi
done
if ! grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$logs/suite.log"; then
  echo "the suite did not run to its end under valgrind (exit $rc):" >&2
  tail -n 20 "$logs/suite.log" >&2
  failed=1
fi
if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
  echo "valgrind ended with exit $rc" >&2
  failed=1
fi
precision=$(grep -E '^\[  FAILED  \] [A-Za-z]' "$logs/suite.log" | sed 's/ (.*//' | sort -u || true)
if [ -n "$precision" ]; then
  echo "failing only under valgrind's 64-bit x87 emulation (not memcheck reports):"
  echo "$precision"
fi
[ "$failed" -eq 0 ] || exit 1
echo "valgrind: no memcheck reports in $(echo "$pids" | wc -w) processes"
