#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the engine and the tool;
# any finding fails the step. The tidy preset configures a clang build whose
# compile commands clang-tidy reads (nothing is compiled).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests tools style
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset tidy >/dev/null
build=build-tidy
# The Windows sources are compiled only by the Windows build.
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v -e 'Win32' -e 'DllMain')
log=$build/tidy.log
set +e
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1
rc=$?
set -e
if [ "$rc" -ne 0 ] || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" >&2 || tail -n 40 "$log" >&2
  echo "tidy: findings (checks in .clang-tidy)" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files without findings"
