#!/usr/bin/env bash
# The test suite once under valgrind memcheck. Any memcheck report (invalid
# access, uninitialised use, leak) fails the run. valgrind emulates the x87
# unit with 64-bit precision, so tests that pin down 80-bit results may fail
# under it; those failures are listed but are not memcheck reports.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DTINTORA_WERROR=ON >/dev/null
cmake --build build -j "$jobs" --target tintora_tests
log=build/valgrind.log
set +e
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes --quiet build/tests/tintora_tests --gtest_brief=1 >"$log" 2>&1
rc=$?
set -e
grep -E '^\[  FAILED  \]' "$log" | sort -u || true
if [ "$rc" -eq 99 ]; then
  grep -E '^==[0-9]+==' "$log" | head -n 80
  echo "valgrind memcheck reported errors" >&2
  exit 1
fi
echo "valgrind: no memcheck reports (exit $rc)"
