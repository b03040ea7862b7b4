"""The package as installed: its version and its names."""

import re

import tintora
from conftest import ROOT, picture


def test_version_is_the_librarys():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert tintora.__version__ == re.search(r"project\(Tintora VERSION ([0-9.]+)", cmake).group(1)


def test_every_public_name_is_there():
    for name in tintora.__all__:
        assert hasattr(tintora, name), name


def test_module_functions_use_the_default_engine():
    tintora.correct(picture(), gamma=0.7)
    assert tintora.default_engine().last_processing("correct").gamma == 0.7
    assert tintora.last_processing("correct").gamma == 0.7
