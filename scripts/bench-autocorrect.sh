#!/usr/bin/env bash
# The automatic correction of the tintora tool against its peers on the
# development photographs, in one go: installs what the comparison needs,
# fetches the photographs, builds the tool (release preset) and prints the
# table and the acceptance checks (bench/autocorrect/README.md). Arguments go
# to compare.py, e.g. -j 6, --per-photo, --method NAME=tool:ARGS.
# Not part of CI: it is a benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tools tests bench-autocorrect
bash bench/autocorrect/fetch_photos.sh
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target tintora_tool >/dev/null
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
exec "$python" bench/autocorrect/compare.py --tool build-release/tools/tintora "$@"
