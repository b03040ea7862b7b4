# Replaced by the version of the library when the package is built; run from
# the source tree the version is read from the project's CMakeLists.txt.
import pathlib as _pathlib
import re as _re


def _from_source_tree():
    cmake = _pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    try:
        found = _re.search(r"project\(Tintora VERSION ([0-9.]+)", cmake.read_text())
    except OSError:
        found = None
    return found.group(1) if found else "0"


__version__ = _from_source_tree()
