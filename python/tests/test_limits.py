"""Sizes, row steps and integers at the edge of the library's 32-bit fields:
each reaches the library whole, goes through the work buffer, or is refused
with an exception naming the limit before a pixel is read."""

import numpy as np
import pytest

import tintora
from conftest import picture, reserved

PATCH = (2, 2, 6, 6)
LIMIT = "2147483647"


def rows_apart(step, shape):
    """A picture of `shape` whose rows lie `step` bytes apart (bottom-up for
    a negative step) in memory that is only taken where the rows are."""
    h, w, c = shape
    span = abs(step) * (h - 1) + w * c
    store = reserved(span)
    first = abs(step) * (h - 1) if step < 0 else 0
    view = np.lib.stride_tricks.as_strided(store[first:], shape, (step, c, 1))
    view[...] = picture(h, w, c, seed=7)
    return view


# name: (call on an engine, a picture of the given geometry and an ordinary
# picture of its shape)
THROUGH_THE_WORK_BUFFER = {
    "in place": lambda e, v, plain: e.correct(v, out=v, order="bgr", alpha="process"),
    "as a sample image": lambda e, v, plain: e.fill(
        plain, [tintora.Sample((0, 0, 3, 2), image=v)], 9, order="bgr", alpha="process"),
}


@pytest.mark.parametrize("step", [-2**31, 2**31])
@pytest.mark.parametrize("name", THROUGH_THE_WORK_BUFFER)
def test_a_row_step_beyond_32_bits_goes_through_the_work_buffer(step, name):
    # A flipped crop of a tall picture: rows 2 GiB apart.
    call = THROUGH_THE_WORK_BUFFER[name]
    view = rows_apart(step, (2, 10, 4))
    packed = np.ascontiguousarray(view)
    plain = picture(2, 10, 4, seed=8)
    engine = tintora.Engine()
    expected = call(engine, packed, plain.copy())
    result = call(engine, view, plain.copy())
    np.testing.assert_array_equal(result, expected)


def tall(rows):
    """A packed BGR picture one pixel wide with `rows` rows, of which only
    the pages touched are ever taken."""
    return np.lib.stride_tricks.as_strided(reserved(rows * 3), (rows, 1, 3), (3, 3, 1))


def wide(width, channels=3):
    return reserved(width * channels).reshape(1, width, channels)


# name: (the picture, call on an engine and the picture, words of the message)
TOO_LARGE = {
    "2^32 + 1 rows": (lambda: tall(2**32 + 1), lambda e, big: e.correct(big, out=big, order="bgr"),
                      "height 4294967297"),
    "2^31 rows": (lambda: tall(2**31), lambda e, big: e.correct(big, out=big, order="bgr"),
                  "height 2147483648"),
    "2^31 columns": (lambda: wide(2**31), lambda e, big: e.correct(big, out=big, order="bgr"),
                     "width 2147483648"),
    "rows of 2^31 bytes": (lambda: wide(2**29, 4),
                           lambda e, big: e.correct(big, out=big, order="bgr", alpha="process"),
                           "rows of 2147483648 bytes"),
    "a measured picture of 2^32 + 1 rows": (lambda: tall(2**32 + 1),
                                            lambda e, big: e.mean_color(big, order="bgr"),
                                            "height 4294967297"),
    "a sample image of 2^32 + 1 rows": (
        lambda: tall(2**32 + 1),
        lambda e, big: e.fill(picture(), [tintora.Sample(PATCH, image=big)], 0, order="bgr"),
        "sample image height 4294967297"),
    "an analysis picture of 2^32 + 1 rows": (lambda: tall(2**32 + 1),
                                             lambda e, big: e.preview(picture(), big, order="bgr"),
                                             "analysis_image height 4294967297"),
    "preset bitmap rows of 2^31 bytes": (lambda: wide(715827882),
                                         lambda e, big: e.apply_preset(big, out=big, order="bgr"),
                                         "bitmap rows of 2147483648 bytes"),
}


@pytest.mark.parametrize("name", TOO_LARGE)
def test_sizes_beyond_the_librarys_fields_are_refused(tmp_path, name):
    make, call, words = TOO_LARGE[name]
    engine = tintora.Engine()
    engine.correct(picture())
    engine.save_last_processing(tmp_path / "p.hvp", "correct")
    engine.set_preset_file(tmp_path / "p.hvp")
    with pytest.raises(ValueError, match=words) as caught:
        call(engine, make())
    assert LIMIT in str(caught.value)
    assert not isinstance(caught.value, tintora.TintoraError), "the library was called"


def test_a_block_beyond_32_bits_is_refused():
    with pytest.raises(ValueError, match=f"2147483648 bytes.*{LIMIT}"):
        tintora.Engine().restore(bytes(2**31))


BEYOND = 2**32 + 2

# name: call on an engine with an integer that does not fit its 32-bit field
# (it would wrap to a value the field takes)
INTEGERS = {
    "threads": lambda e: setattr(e, "threads", 2**32 + 4),
    "threads of a new engine": lambda e: tintora.Engine(threads=2**32 + 4),
    "passes": lambda e: e.jpeg_filter(picture(), [PATCH], passes=2**32 + 1),
    "tolerance": lambda e: e.fill(picture(), [tintora.Sample(PATCH, tolerance=2**32 + 10)], 0),
    "white_mode": lambda e: e.correct(picture(), white_mode=BEYOND),
    "black_mode": lambda e: e.correct(picture(), black_mode=-2**32 + 2),
    "white_target_mode": lambda e: e.correct(picture(), white_target_mode=BEYOND),
    "black_target_mode": lambda e: e.correct(picture(), black_target_mode=BEYOND),
    "mid_target_mode": lambda e: e.correct(picture(), mid_target_mode=BEYOND),
    "reference area kind": lambda e: e.correct(picture(), areas=[(BEYOND, PATCH)]),
    "pick mode": lambda e: e.reference_pixel(picture(), mode=2**32 + 1),
    "curve family": lambda e: e.correct(picture(), areas=[("gray", PATCH)], curve=2**32 + 1),
    "negative curve family": lambda e: e.correct(picture(), areas=[("gray", PATCH)], curve=-1),
    "area rectangle": lambda e: e.correct(picture(), area=(0, 0, 2**32 + 5, 5)),
    "mean colour rectangle": lambda e: e.mean_color(picture(), (0, -2**31 - 1, 5, 5)),
}


@pytest.mark.parametrize("name", INTEGERS)
def test_integers_beyond_their_field_are_refused(name):
    with pytest.raises(OverflowError, match="32-bit"):
        INTEGERS[name](tintora.Engine())
