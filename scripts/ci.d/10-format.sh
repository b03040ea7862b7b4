#!/usr/bin/env bash
# Every C and C++ file of the tree must be formatted as .clang-format says:
# any difference fails the step and is shown.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh style
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
failed=0
for f in "${files[@]}"; do
  if ! diff -u --label "$f" --label "$f (formatted)" "$f" <(clang-format --style=file "$f"); then
    failed=1
  fi
done
[ "$failed" -eq 0 ] || { echo "format: files differ from .clang-format (run clang-format -i on them)" >&2; exit 1; }
echo "format: ${#files[@]} files as .clang-format says"
