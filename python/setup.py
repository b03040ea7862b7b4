"""Builds the package with the Tintora library inside it.

The library is the file named by TINTORA_LIBRARY (a built libtintora.so.1)
when that is set; otherwise it is built with CMake from the repository this
directory belongs to, through its python-library preset (into build/library).
Either way it is copied into the package as tintora/_lib/libtintora.so.1, so the installed package needs
nothing else. Beside it goes libtintora_mask.so, the region test of boolean
masks (tintora/_mask.c), compiled with the system's C compiler, and the
list of exports the library is built from (src/interface/exports.txt).
"""

import os
import pathlib
import re
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
LIBRARY = "libtintora.so.1"
MASK_HELPER = "libtintora_mask.so"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Tintora VERSION ([0-9.]+)", text).group(1)


def built_library():
    named = os.environ.get("TINTORA_LIBRARY")
    if named:
        return pathlib.Path(named).resolve()
    if not (ROOT / "CMakeLists.txt").exists():
        raise SystemExit("the Tintora sources are not beside this directory; set TINTORA_LIBRARY")
    jobs = os.environ.get("TINTORA_JOBS", str(min(os.cpu_count() or 2, 8)))
    # Presets are read from the working directory: the repository's root.
    subprocess.check_call(["cmake", "--preset", "python-library"], cwd=ROOT)
    subprocess.check_call(["cmake", "--build", "--preset", "python-library", "-j", jobs], cwd=ROOT)
    return (HERE / "build" / "library" / LIBRARY).resolve()


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        package = pathlib.Path(self.build_lib) / "tintora"
        (package / "_lib").mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built_library(), package / "_lib" / LIBRARY)
        compiler = os.environ.get("CC", "cc")
        subprocess.check_call([compiler, "-std=c99", "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC",
                               str(HERE / "tintora" / "_mask.c"), "-o", str(package / "_lib" / MASK_HELPER)])
        (package / "_version.py").write_text(f'__version__ = "{project_version()}"\n')
        # The export list the library was built from, checked at import.
        shutil.copyfile(ROOT / "src" / "interface" / "exports.txt", package / "_exports.txt")


class BinaryDistribution(Distribution):
    """The package carries a native library: its wheel is for one platform."""

    def has_ext_modules(self):
        return True


setup(version=project_version(), cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
