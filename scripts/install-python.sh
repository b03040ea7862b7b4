#!/usr/bin/env bash
# Installs the Python package into a virtual environment (default .venv):
# Debian's packages (the build and python groups of scripts/setup.sh), a venv
# made by Debian's interpreter that also sees Debian's numpy, pytest and
# matplotlib, and the package built from python/ with the library compiled
# and bundled. No package index is asked. Afterwards: .venv/bin/python -c "import tintora".
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${1:-.venv}
bash scripts/setup.sh build python
# Debian's interpreter, whatever python3 comes first on the path.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
[ -x "$venv/bin/python" ] || "$python" -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index ./python
"$venv/bin/python" -c 'import tintora; print("tintora", tintora.__version__, "from", tintora.library_path())'
