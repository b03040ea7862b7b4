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
    import tintora
print(json.dumps([tintora.library_version(), [(w.category.__name__, str(w.message)) for w in caught]]))
"""


# name: (definition of VERSION or None, version reported, whether a warning names it)
STUBS = {
    "of another version": ('"0.0.7"', "0.0.7", True),
    "of the package's version": (f'"{tintora.__version__}"', tintora.__version__, False),
    "without the version query": (None, None, False),
}


@pytest.mark.parametrize("name", STUBS)
def test_import_reports_the_library_version(tmp_path, name):
    # A library that has the package's names (none is called at import) and
    # answers the version query, or lacks it.
    definition, reported, warns = STUBS[name]
    compiler = shutil.which("cc") or shutil.which("gcc")
    source = tmp_path / "stub.c"
    functions = "\n".join(f"int {export}(void) {{ return 1; }}" for export in tintora._native._CLASSIC)
    source.write_text(STUB_TEMPLATE.format(functions=functions))
    library = tmp_path / "libstub.so"
    defines = [] if definition is None else [f"-DVERSION={definition}"]
    subprocess.run([compiler, "-shared", "-fPIC", *defines, str(source), "-o", str(library)], check=True)
    answer = subprocess.run([sys.executable, "-c", IMPORT], capture_output=True, text=True, check=True,
                            env={**os.environ, "TINTORA_LIBRARY": str(library)})
    version, warnings = json.loads(answer.stdout)
    assert version == reported
    if warns:
        assert len(warnings) == 1 and warnings[0][0] == "RuntimeWarning"
        assert "0.0.7" in warnings[0][1] and tintora.__version__ in warnings[0][1]
        assert str(library) in warnings[0][1]
    else:
        assert warnings == []


def test_every_public_name_is_there():
    for name in tintora.__all__:
        assert hasattr(tintora, name), name


def test_module_functions_use_the_default_engine():
    tintora.correct(picture(), gamma=0.7)
    assert tintora.default_engine().last_processing("correct").gamma == 0.7
    assert tintora.last_processing("correct").gamma == 0.7
