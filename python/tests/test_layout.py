"""The package's ctypes records against the C compiler's layout of the same
records: a small C program, made from the records' field names and compiled
against tintora.h (and the mask helper's source), prints each record's size
and each field's offset and size. A field the header lacks does not compile;
one the package lacks, or a wrong type, shows in a size or offset."""

import ctypes
import shutil
import subprocess

import pytest

import tintora
from conftest import ROOT

N = tintora._native
PACKAGE = ROOT / "python" / "tintora"


def records():
    found = [value for value in vars(N).values()
             if isinstance(value, type) and issubclass(value, (ctypes.Structure, ctypes.Union))]
    assert found, "the package declares no records"
    return sorted(found, key=lambda record: record.__name__)


def layout_program(classes):
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "tintora.h"',
             f'#include "{PACKAGE / "_mask.c"}"', "int main(void) {"]
    for record in classes:
        name = record.__name__
        lines.append(f'    printf("{name} %zu\\n", sizeof({name}));')
        for field, *_ in record._fields_:
            lines.append(f'    printf("{name}.{field} %zu %zu\\n", offsetof({name}, {field}), '
                         f'sizeof((({name} *)0)->{field}));')
    lines += ["    return 0;", "}"]
    return "\n".join(lines) + "\n"


def python_layout(classes):
    seen = {}
    for record in classes:
        name = record.__name__
        seen[name] = ctypes.sizeof(record)
        for field, *_ in record._fields_:
            descriptor = getattr(record, field)
            seen[f"{name}.{field}"] = (descriptor.offset, descriptor.size)
    return seen


@pytest.fixture(scope="module")
def c_layout(tmp_path_factory):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.fail("a C compiler is needed for the layout program")
    directory = tmp_path_factory.mktemp("layout")
    source = directory / "layout.c"
    source.write_text(layout_program(records()))
    binary = directory / "layout"
    subprocess.run([compiler, "-std=c99", "-Wall", "-Werror", f"-I{ROOT / 'include'}",
                    str(source), "-o", str(binary)], check=True)
    seen = {}
    for line in subprocess.run([str(binary)], capture_output=True, text=True, check=True).stdout.splitlines():
        key, *numbers = line.split()
        seen[key] = int(numbers[0]) if len(numbers) == 1 else tuple(int(n) for n in numbers)
    return seen


@pytest.mark.parametrize("record", records(), ids=lambda record: record.__name__)
def test_every_field_sits_where_the_compiler_puts_it(c_layout, record):
    expected = {key: value for key, value in c_layout.items()
                if key == record.__name__ or key.startswith(record.__name__ + ".")}
    assert python_layout([record]) == expected
