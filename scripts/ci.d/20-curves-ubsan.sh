#!/usr/bin/env bash
# The tone-curve suites built with UndefinedBehaviorSanitizer, float-cast-overflow
# included: the random sweeps over every family must reach no undefined
# behaviour. Only the test binary is built and only the curve suites run.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset ubsan >/dev/null
cmake --build build-ubsan -j "$jobs" --target tintora_tests
suites="BezierCurve CurveSelection LinearSmoothing SmoothCurve InterpolationPolynomial LagrangCurve"
suites="$suites AnaliticGeometry CircleSmoothing OrvelCurve CircleCurve CurveSweep CurveExports"
filter=$(printf '%s.*:' $suites)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-ubsan/tests/tintora_tests --gtest_filter="${filter%:}"
