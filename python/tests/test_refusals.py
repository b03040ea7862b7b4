"""What is refused, by the package before the call or by the library with
its status as an exception."""

import os
import pathlib
import struct

import numpy as np
import pytest

import tintora
from conftest import forget, picture

PATCH = (2, 2, 6, 6)
OUTSIDE = (100, 100, 110, 110)

# name: (call on an engine and a picture, exception class, status)
LIBRARY_REFUSALS = {
    "JPEG filter with no pass": (lambda e, img: e.jpeg_filter(img, [PATCH], passes=0),
                                 tintora.OutOfMemoryError, 2),
    "JPEG filter with samples of no pixel": (lambda e, img: e.jpeg_filter(img, [OUTSIDE]),
                                             tintora.OutOfMemoryError, 2),
    "missing preset file": (lambda e, img: e.set_preset_file("/nonexistent/p.hvp"), tintora.FileError, 6),
    "missing processing file": (lambda e, img: e.load_last_processing("/nonexistent/p.hvp"),
                                tintora.FileError, 6),
    "saving into a missing directory": (
        lambda e, img: (e.correct(img), e.save_last_processing("/nonexistent/dir/p.hvp", 0)),
        tintora.FileError, 5),
}


@pytest.mark.parametrize("name", LIBRARY_REFUSALS)
def test_library_status_becomes_its_exception(name):
    call, error, status = LIBRARY_REFUSALS[name]
    with pytest.raises(error) as caught:
        call(tintora.Engine(), picture())
    assert caught.value.status == status
    assert isinstance(caught.value, tintora.TintoraError)
    assert f"status {status} (" in str(caught.value)


def test_file_without_the_magic(tmp_path):
    path = tmp_path / "not-a-preset.hvp"
    path.write_bytes(b"HVPRESEX\0" + bytes(40))
    engine = tintora.Engine()
    with pytest.raises(tintora.FileError, match="status 7 .not a processing file"):
        engine.load_last_processing(path)
    with pytest.raises(tintora.FileError) as caught:
        engine.set_preset_file(path)
    assert caught.value.status == 7


def test_nothing_stored_and_no_preset():
    engine = tintora.Engine()
    for kind in tintora.KINDS:
        forget(engine, kind)
        with pytest.raises(tintora.NothingStoredError) as caught:
            engine.repeat(kind, picture())
        assert caught.value.status == 4
        with pytest.raises(tintora.NothingStoredError):
            engine.last_processing(kind)
        with pytest.raises(tintora.NothingStoredError):
            engine.save_last_processing("/tmp/never-written.hvp", kind)
    # A failed load leaves no preset.
    with pytest.raises(tintora.FileError):
        engine.set_preset_file("/nonexistent/p.hvp")
    with pytest.raises(tintora.NoPresetError) as caught:
        engine.apply_preset(picture())
    assert caught.value.status == 8


def test_a_refused_block_is_reported():
    engine = tintora.Engine()
    with pytest.raises(tintora.BadArgumentError):
        engine.restore(tintora.Processing(b"\x00\x00\x00\x00" + bytes(10)))
    with pytest.raises(tintora.BadArgumentError, match="kind 9"):
        engine.restore(b"\x09\x00\x00\x00" + bytes(8))


def test_a_failed_call_leaves_out_unwritten_when_it_was_copied():
    image = picture()
    out = np.zeros_like(image)
    with pytest.raises(tintora.OutOfMemoryError):
        tintora.Engine().jpeg_filter(image, [PATCH], passes=0, out=out)
    assert not out.any()


# name: (call, exception class, words of the message)
PACKAGE_REFUSALS = {
    "not an array": (lambda e: e.correct([[1, 2, 3]]), TypeError, "numpy array"),
    "16-bit picture to a layer operation": (lambda e: e.colorize(np.zeros((4, 4, 3), np.uint16), [PATCH], 9),
                                            TypeError, "uint8"),
    "16-bit picture with out=": (
        lambda e: e.correct(np.zeros((4, 4, 3), np.uint16), out=np.zeros((4, 4, 3), np.uint16)),
        ValueError, "no out="),
    "16-bit picture with a layer correction": (
        lambda e: e.apply(tintora.Processing(struct.pack("<I", 2) + bytes(8)), np.zeros((4, 4, 3), np.uint16)),
        ValueError, "colour correction only"),
    "gray picture": (lambda e: e.correct(np.zeros((4, 4), np.uint8)), ValueError, "shape"),
    "two channels": (lambda e: e.correct(np.zeros((4, 4, 2), np.uint8)), ValueError, "shape"),
    "no pixels": (lambda e: e.correct(np.zeros((0, 4, 3), np.uint8)), ValueError, "no pixels"),
    "out of another shape": (lambda e: e.correct(picture(), out=np.zeros((3, 3, 3), np.uint8)),
                             ValueError, "out has shape"),
    "read-only out": (lambda e: e.correct(picture(), out=np.broadcast_to(picture(), picture().shape)),
                      ValueError, "writeable"),
    "unknown order": (lambda e: e.correct(picture(), order="rbg"), ValueError, "order"),
    "unknown alpha": (lambda e: e.correct(picture(), alpha="drop"), ValueError, "alpha"),
    "unknown curve": (lambda e: e.correct(picture(), curve="spline"), ValueError, "curve family"),
    "unknown area kind": (lambda e: e.correct(picture(), areas=[("middle", PATCH)]), ValueError,
                          "reference area kind"),
    "area that is no rectangle": (lambda e: e.correct(picture(), area=(1, 2, 3)), ValueError,
                                  "left, top, right, bottom"),
    "mask of another size": (lambda e: e.correct(picture(), area=np.ones((3, 3), bool)), ValueError,
                             "area has shape"),
    "mask that is not boolean": (lambda e: e.correct(picture(), area=np.ones((19, 23), np.uint8)),
                                 TypeError, "boolean"),
    "colour out of range": (lambda e: e.fill(picture(), [PATCH], (256, 0, 0)), ValueError, "0..255"),
    "colour of two values": (lambda e: e.fill(picture(), [PATCH], (1, 2)), ValueError, "3 or 4"),
    "no samples": (lambda e: e.fill(picture(), [], 0), ValueError, "sample"),
    "unknown operation": (lambda e: e.repeat("blur", picture()), ValueError, "unknown operation"),
    "operation kind 6": (lambda e: e.available(6), ValueError, "0..5"),
    "tone curve points out of order": (lambda e: e.tone_curve((10, 10), black=(20, 0)), ValueError,
                                       "rise"),
    "tables of the wrong size": (lambda e: e.apply_tables(picture(), np.arange(255)), ValueError,
                                 "tables"),
}


@pytest.mark.parametrize("name", PACKAGE_REFUSALS)
def test_package_refuses(name):
    call, error, words = PACKAGE_REFUSALS[name]
    with pytest.raises(error, match=words):
        call(tintora.Engine())


def test_status_names():
    assert issubclass(tintora.CancelledError, tintora.TintoraError)
    error = tintora.OutOfMemoryError(2, "the fill")
    assert (error.status, error.status_name, str(error)) == (2, "out of memory",
                                                             "the fill: status 2 (out of memory)")


# name: call on an engine with a file name that has a NUL byte after "p"
NUL_PATHS = {
    "saving": lambda e, name: e.save_last_processing(name, "correct"),
    "loading": lambda e, name: e.load_last_processing(name),
    "a preset": lambda e, name: e.set_preset_file(name),
}


@pytest.mark.parametrize("name", NUL_PATHS)
@pytest.mark.parametrize("spelling", [str, os.fsencode, pathlib.Path])
def test_a_file_name_with_a_nul_byte_is_refused(tmp_path, name, spelling):
    # The name up to the NUL byte is a preset file: a shorter name must be
    # neither read nor written.
    engine = tintora.Engine()
    engine.correct(picture(), gamma=0.7)
    engine.save_last_processing(tmp_path / "p", "correct")
    before = (tmp_path / "p").read_bytes()
    engine.correct(picture(), gamma=1.6)
    with pytest.raises(ValueError, match="null byte"):
        NUL_PATHS[name](engine, spelling(str(tmp_path / "p\0.hvp")))
    assert (tmp_path / "p").read_bytes() == before
    assert engine.last_processing("correct").gamma == 1.6
    with pytest.raises(tintora.NoPresetError):
        engine.apply_preset(picture())
