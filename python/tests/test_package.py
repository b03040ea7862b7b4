"""The package as installed: its version, the loaded library's, and its
names."""

import json
import os
import re
import shutil
import subprocess
import sys

import pytest

import tintora
from conftest import ROOT, picture

EXPORTS = tintora._native.EXPORTS


def test_version_is_the_librarys():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert tintora.__version__ == re.search(r"project\(Tintora VERSION ([0-9.]+)", cmake).group(1)


def test_the_loaded_library_reports_the_packages_version():
    if not hasattr(tintora._native.lib, "TTRGetLibraryVersion"):
        assert tintora.library_version() is None
        pytest.skip("the library has no version query")
    assert tintora.library_version() == tintora.__version__


STUB_TEMPLATE = """
{functions}
#ifdef VERSION
const char *TTRGetLibraryVersion(void) {{ return VERSION; }}
#endif
"""

IMPORT = """
import json, warnings
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        import tintora
    except ImportError as error:
        print(json.dumps(["ImportError", str(error), []]))
        raise SystemExit
print(json.dumps([None, tintora.library_version(), [(w.category.__name__, str(w.message)) for w in caught]]))
"""


def import_with_stub(tmp_path, definition, left_out=()):
    """Imports the package in a new interpreter on a library that defines
    every export of the list but `left_out` (none is called at import) and
    answers the version query with `definition`, or lacks it for None.
    Returns (error type or None, the version or the error's text, warnings)."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    source = tmp_path / "stub.c"
    names = [name for name in EXPORTS if name != "TTRGetLibraryVersion" and name not in left_out]
    functions = "\n".join(f"int {name}(void) {{ return 1; }}" for name in names)
    source.write_text(STUB_TEMPLATE.format(functions=functions))
    library = tmp_path / "libstub.so"
    defines = [] if definition is None else [f"-DVERSION={definition}"]
    subprocess.run([compiler, "-shared", "-fPIC", *defines, str(source), "-o", str(library)], check=True)
    answer = subprocess.run([sys.executable, "-c", IMPORT], capture_output=True, text=True, check=True,
                            env={**os.environ, "TINTORA_LIBRARY": str(library)})
    error, text, warnings = json.loads(answer.stdout)
    return error, text, warnings, library


# name: (definition of VERSION or None, version reported, whether a warning names it)
STUBS = {
    "of another version": ('"0.0.7"', "0.0.7", True),
    "of the package's version": (f'"{tintora.__version__}"', tintora.__version__, False),
    "without the version query": (None, None, False),
}


@pytest.mark.parametrize("name", STUBS)
def test_import_reports_the_library_version(tmp_path, name):
    definition, reported, warns = STUBS[name]
    error, version, warnings, library = import_with_stub(tmp_path, definition)
    assert error is None, version
    assert version == reported
    if warns:
        assert len(warnings) == 1 and warnings[0][0] == "RuntimeWarning"
        assert "0.0.7" in warnings[0][1] and tintora.__version__ in warnings[0][1]
        assert str(library) in warnings[0][1]
    else:
        assert warnings == []


# name: (definition of VERSION or None, exports left out, whether the import is refused)
MISSING_EXPORTS = {
    "a classic export, no version query": (None, ("TTRSetCurve",), True),
    "the last classic export, another version": ('"0.0.7"', ("SetDecryptionKey",), True),
    "one engine counterpart of an engine library": (None, ("TTREngineGetCurve",), True),
    "a later export, the package's version": (f'"{tintora.__version__}"', (EXPORTS[-1],), True),
    "the engines, no version query": (None, EXPORTS[15:], False),
    # Those after the engine counterparts (ordinals 33 on): worker threads,
    # the version query (answered by the stub) and the point measurement.
    "the later exports, another version": ('"0.0.7"', EXPORTS[32:], False),
}


@pytest.mark.parametrize("name", MISSING_EXPORTS)
def test_import_checks_the_librarys_exports(tmp_path, name):
    definition, left_out, refused = MISSING_EXPORTS[name]
    error, text, _, library = import_with_stub(tmp_path, definition, left_out)
    if refused:
        assert error == "ImportError", name
        assert str(library) in text and all(export in text for export in left_out), text
    else:
        assert error is None, text


def test_every_public_name_is_there():
    for name in tintora.__all__:
        assert hasattr(tintora, name), name


def test_module_functions_use_the_default_engine():
    tintora.correct(picture(), gamma=0.7)
    assert tintora.default_engine().last_processing("correct").gamma == 0.7
    assert tintora.last_processing("correct").gamma == 0.7
