#!/usr/bin/env bash
# The Python package as a newcomer installs it: the README's install command
# into a fresh virtual environment (the library built and bundled inside the
# package), then its tests with that environment's interpreter, from outside
# python/ so that the installed package is the one imported. The tool built
# by scripts/test.sh, when present, is the one correct() is compared with.
# The suite runs on the library's engines and again on its classic exports.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
venv=$(mktemp -d)/venv
trap 'rm -rf "$(dirname "$venv")"' EXIT
rm -rf python/build
bash scripts/install-python.sh "$venv"
"$venv/bin/python" - <<'PY'
import pathlib, sys, tintora
library = pathlib.Path(tintora.library_path()).resolve()
assert pathlib.Path(sys.prefix).resolve() in library.parents, f"tintora loaded {library}, not its own copy"
assert tintora._native.MASK_CONTAINS is not None, "the mask region test was not installed"
PY
tool=$root/build/tools/tintora
if [ -x "$tool" ]; then export TINTORA_TOOL=$tool; fi
cd "$(dirname "$venv")"
"$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
# The same through the classic exports and one process-wide lock, the way
# the package works with a library that has no engines.
TINTORA_CLASSIC_EXPORTS=1 "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
"$venv/bin/python" "$root/python/examples/before_after.py" --out "$(dirname "$venv")/before_after.png"
