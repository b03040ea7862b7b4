#!/usr/bin/env bash
# The tone-curve suites built with UndefinedBehaviorSanitizer, float-cast-overflow
# included: the random sweeps over every family must reach no undefined
# behaviour. Only the test binary is built, and only the tests defined in
# tests/curves/ run: the binary lists its tests with their source files, so
# the list follows the suites as they are added or renamed. A list without
# curve tests, or a run of fewer tests than listed, fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build-ubsan
cmake --preset ubsan >/dev/null
cmake --build --preset ubsan -j "$jobs" --target tintora_tests
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
list=$build/curve-tests.json
"$build/tests/tintora_tests" --gtest_list_tests --gtest_output="json:$list" >/dev/null
# googletest writes one field a line: a suite's name at six spaces, a test's
# name at ten, then the file of its definition (slashes written as \/).
mapfile -t tests < <(awk '
  /^      "name": / { suite = $2; gsub(/[",]/, "", suite) }
  /^          "name": / { test = $2; gsub(/[",]/, "", test) }
  /^          "file": / && /tests\\\/curves\\\// { print suite "." test }' "$list")
[ ${#tests[@]} -gt 0 ] || { echo "curves-ubsan: the test binary lists no test from tests/curves/" >&2; exit 1; }
filter=$(IFS=:; echo "${tests[*]}")
log=$build/curve-tests.log
"$build/tests/tintora_tests" --gtest_filter="$filter" --gtest_brief=1 2>&1 | tee "$log"
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log")
if [ "${ran:-0}" -ne ${#tests[@]} ]; then
  echo "curves-ubsan: ${#tests[@]} curve tests listed, ${ran:-no} run" >&2
  exit 1
fi
echo "curves-ubsan: ${#tests[@]} curve tests without undefined behaviour"
