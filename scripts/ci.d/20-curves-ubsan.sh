#!/usr/bin/env bash
# The tone-curve suites built with UndefinedBehaviorSanitizer, float-cast-overflow
# included: the random sweeps over every family must reach no undefined
# behaviour. Only the test binary is built and only the curve suites run.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
flags="-fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all"
cmake -S . -B build-ubsan -DTINTORA_WERROR=ON -DTINTORA_BUILD_TOOLS=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=undefined"
cmake --build build-ubsan -j "$jobs" --target tintora_tests
suites="BezierCurve CurveSelection LinearSmoothing SmoothCurve InterpolationPolynomial LagrangCurve"
suites="$suites AnaliticGeometry CircleSmoothing OrvelCurve CircleCurve CurveSweep CurveExports"
filter=$(printf '%s.*:' $suites)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-ubsan/tests/tintora_tests --gtest_filter="${filter%:}"
