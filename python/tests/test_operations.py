"""Every operation gives the bytes a C host gets from the library for the
same picture, whatever the array's order, channels and memory layout."""

import numpy as np
import pytest

import tintora
from conftest import picture, to_bgr


def in_order(rgb, order):
    """A colour given in RGB(A) as the caller passes it in `order`."""
    rgb = tuple(rgb)
    return rgb if order == "rgb" else rgb[2::-1] + rgb[3:]


def byte_order(rgb):
    """An RGB(A) colour as the library's bytes (fourth byte 255 if absent)."""
    rgb = tuple(rgb) + ((255,) if len(rgb) == 3 else ())
    return rgb[2::-1] + rgb[3:]


PATCH_A = (2, 2, 6, 6)       # the (120, 60, 30) patch
PATCH_B = (12, 10, 16, 14)   # the (40, 90, 160) patch

# name: (call on an engine, the reference host's request)
OPERATIONS = {
    "correct": (
        lambda e, img, o, **kw: e.correct(img, **kw),
        dict(op="correct")),
    "correct with a gray area, gamma and the lagrange curve": (
        lambda e, img, o, **kw: e.correct(img, areas=[("gray", PATCH_A)], gamma=1.3, curve="lagrange", **kw),
        dict(op="correct", refareas=[(2, PATCH_A)], gamma=1.3, curve=(3, 0.5))),
    "correct with white, black and colour areas": (
        lambda e, img, o, **kw: e.correct(
            img, areas=[("white", (15, 5, 19, 9)), ("black", (0, 0, 3, 3)), ("color", PATCH_B)],
            mid_target=in_order((90, 110, 140), o), mid_target_mode=1, white_mode=3, black_mode=1, **kw),
        dict(op="correct", refareas=[(0, (15, 5, 19, 9)), (1, (0, 0, 3, 3)), (3, PATCH_B)],
             analysis=(1, 3, 1, 1, 1, 1), targets=(255,) * 4 + (0,) * 4 + byte_order((90, 110, 140)))),
    "layer correction": (
        lambda e, img, o, **kw: e.layer_correct(img, [tintora.Sample(PATCH_A, 15)], **kw),
        dict(op="layer_correct", samples=[(PATCH_A, 15)])),
    "colorize": (
        lambda e, img, o, **kw: e.colorize(img, [PATCH_B], in_order((200, 40, 40), o), **kw),
        dict(op="colorize", samples=[(PATCH_B, 10)], value=byte_order((200, 40, 40)))),
    "fill with two samples": (
        lambda e, img, o, **kw: e.fill(img, [PATCH_A, tintora.Sample(PATCH_B, 30)],
                                       in_order((10, 250, 30, 99), o), **kw),
        dict(op="fill", samples=[(PATCH_A, 10), (PATCH_B, 30)], value=byte_order((10, 250, 30, 99)))),
    "fill outside": (
        lambda e, img, o, **kw: e.fill_outside(img, PATCH_A, in_order((255, 255, 255), o), **kw),
        dict(op="fill_outside", samples=[(PATCH_A, 10)], value=(255, 255, 255, 255))),
    "JPEG filter": (
        lambda e, img, o, **kw: e.jpeg_filter(img, [tintora.Sample(PATCH_B, 40)], passes=2, **kw),
        dict(op="jpeg_filter", samples=[(PATCH_B, 40)], passes=2)),
}


def strided(content):
    """The same picture as a view into a larger array (rows and pixels
    apart)."""
    big = np.zeros((content.shape[0] * 2, content.shape[1] * 3, content.shape[2] + 1), np.uint8)
    view = big[::2, ::3, :content.shape[2]]
    view[...] = content
    return view


def flipped(content):
    """The picture in an array stored bottom-up (negative row step)."""
    store = np.ascontiguousarray(content[::-1])
    return store[::-1]


def padded_rows(content):
    """Packed pixels with padding after each row."""
    h, w, c = content.shape
    store = np.zeros((h, w * c + 5), np.uint8)
    view = np.lib.stride_tricks.as_strided(store, (h, w, c), (w * c + 5, c, 1))
    view[...] = content
    return view


LAYOUTS = {
    "contiguous": np.ascontiguousarray,
    "strided view": strided,
    "bottom-up rows": flipped,
    "padded rows": padded_rows,
    "Fortran order": np.asfortranarray,
}

# (channels, alpha option, bytes per pixel the library sees)
CHANNELS = [(3, "keep", 3), (4, "keep", 3), (4, "process", 4)]


@pytest.mark.parametrize("name", OPERATIONS)
@pytest.mark.parametrize("order", ["rgb", "bgr"])
@pytest.mark.parametrize("channels,alpha,bpp", CHANNELS)
def test_operation_matches_the_library(reference, name, order, channels, alpha, bpp):
    call, request = OPERATIONS[name]
    rgb = picture(channels=channels, seed=3)
    status, expected_bytes = reference.run(bgr=to_bgr(rgb)[..., :bpp], **request)
    assert status == 0
    expected = np.array(rgb)
    expected[..., :bpp] = expected_bytes
    expected[..., :3] = expected[..., 2::-1]
    given = rgb if order == "rgb" else to_bgr(rgb)
    if order == "bgr":
        expected = to_bgr(expected)
    result = call(tintora.Engine(), given.copy(), order, order=order, alpha=alpha)
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("name", ["correct", "fill with two samples", "JPEG filter"])
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("order", ["rgb", "bgr"])
def test_layouts_and_destinations(reference, name, layout, order):
    call, request = OPERATIONS[name]
    rgb = picture(seed=5)
    status, expected_bgr = reference.run(bgr=to_bgr(rgb), **request)
    assert status == 0
    content = rgb if order == "rgb" else to_bgr(rgb)
    expected = expected_bgr[..., ::-1] if order == "rgb" else expected_bgr
    engine = tintora.Engine()

    source = LAYOUTS[layout](content)
    before = source.copy()
    np.testing.assert_array_equal(call(engine, source, order, order=order), expected)
    np.testing.assert_array_equal(source, before, err_msg="the source was changed")

    out = LAYOUTS[layout](np.zeros_like(content))
    assert call(engine, source, order, order=order, out=out) is out
    np.testing.assert_array_equal(out, expected)

    in_place = LAYOUTS[layout](content)
    assert call(engine, in_place, order, order=order, out=in_place) is in_place
    np.testing.assert_array_equal(in_place, expected)


def test_kept_alpha_is_copied_to_out(reference):
    rgba = picture(channels=4, seed=8)
    out = np.zeros_like(rgba)
    tintora.Engine().correct(rgba, out=out)
    np.testing.assert_array_equal(out[..., 3], rgba[..., 3])
    _, expected = reference.run("correct", to_bgr(rgba)[..., :3])
    np.testing.assert_array_equal(out[..., :3], expected[..., ::-1])


# name: call on an engine with a preset loaded
ONTO_OVERLAPPING_OUT = {
    "correct, fourth channel kept": lambda e, img, **kw: e.correct(img, **kw),
    "fill, fourth channel kept, byte order": lambda e, img, **kw: e.fill(img, [PATCH_A], 9, order="bgr",
                                                                         **kw),
    "correct, fourth channel processed": lambda e, img, **kw: e.correct(img, order="bgr",
                                                                        alpha="process", **kw),
    "preset": lambda e, img, **kw: e.apply_preset(img, **kw),
}


@pytest.mark.parametrize("name", ONTO_OVERLAPPING_OUT)
@pytest.mark.parametrize("shift", [1, -1, 899, -899])
def test_out_overlapping_the_picture_gets_a_separate_outs_result(tmp_path, name, shift):
    # `shift` bytes from the picture's first byte to out's, in one store: out
    # shares all but one byte, or a single byte, with the picture.
    call = ONTO_OVERLAPPING_OUT[name]
    content = picture(height=15, width=15, channels=4, seed=12)
    engine = tintora.Engine()
    engine.correct(picture(seed=13), gamma=0.8)
    engine.save_last_processing(tmp_path / "p.hvp", "correct")
    engine.set_preset_file(tmp_path / "p.hvp")
    expected = call(engine, content.copy(), out=np.zeros_like(content))

    store = np.zeros(content.size + abs(shift), np.uint8)
    start = max(-shift, 0)
    image = store[start:start + content.size].reshape(content.shape)
    out = store[start + shift:start + shift + content.size].reshape(content.shape)
    image[...] = content
    assert call(engine, image, out=out) is out
    np.testing.assert_array_equal(out, expected)


@pytest.mark.parametrize("name", ["correct", "colorize", "JPEG filter"])
@pytest.mark.parametrize("area_kind", ["rectangle", "mask", "mask through a Python callback"])
def test_areas(reference, monkeypatch, name, area_kind):
    call, request = OPERATIONS[name]
    if area_kind == "mask through a Python callback":
        monkeypatch.setattr(tintora._native, "MASK_CONTAINS", None)
    rgb = picture(seed=11)
    h, w = rgb.shape[:2]
    yy, xx = np.mgrid[:h, :w]
    if area_kind == "rectangle":
        area, expected_request = (3, 4, 17, 15), dict(area=(3, 4, 17, 15))
    else:
        mask = (yy - 9) ** 2 + (xx - 11) ** 2 < 40
        mask[0, 0] = True  # a lone pixel far from the rest
        # The library gets the mask's bounding box and asks the region for
        # each pixel in it.
        area, expected_request = mask, dict(area=(0, 0, 18, 16), mask=mask)
    status, expected = reference.run(bgr=to_bgr(rgb), **request, **expected_request)
    assert status == 0
    result = call(tintora.Engine(), rgb, "rgb", area=area)
    np.testing.assert_array_equal(result, expected[..., ::-1])


def test_an_empty_mask_confines_the_correction_to_no_pixel():
    rgb = picture(seed=12)
    mask = np.zeros(rgb.shape[:2], bool)
    np.testing.assert_array_equal(tintora.Engine().correct(rgb, area=mask), rgb)


def test_sample_mask_and_sample_from_another_picture(reference):
    rgb = picture(seed=13)
    other = picture(seed=14)
    other[0:5, 0:5] = rgb[10:15, 12:17]
    status, expected = reference.run("fill", to_bgr(rgb), samples=[(PATCH_B, 10)],
                                     value=(0, 0, 255, 255))
    assert status == 0
    mask = np.zeros(other.shape[:2], bool)
    mask[0:4, 0:4] = True
    engine = tintora.Engine()
    result = engine.fill(rgb, [tintora.Sample(mask=mask, image=other)], (255, 0, 0))
    np.testing.assert_array_equal(result, expected[..., ::-1])
    # A mask picking the patch's pixels inside a larger rectangle samples
    # only them.
    wide = np.zeros(rgb.shape[:2], bool)
    wide[10:14, 12:16] = True
    result = engine.fill(rgb, [tintora.Sample(rect=(8, 6, 20, 18), mask=wide)], (255, 0, 0))
    np.testing.assert_array_equal(result, expected[..., ::-1])


def test_preview_measures_one_picture_and_corrects_another():
    engine = tintora.Engine()
    rgb = picture(seed=15)
    other = picture(seed=16)
    # The correction built from `rgb`, as stored by correct(), repeated on
    # `other` is what the preview gives.
    engine.correct(rgb)
    expected = engine.repeat("correct", other)
    np.testing.assert_array_equal(engine.preview(other, rgb), expected)
    sample = [tintora.Sample(PATCH_A, 15)]
    engine.layer_correct(rgb, sample)
    np.testing.assert_array_equal(engine.preview(rgb, rgb, samples=sample),
                                  engine.repeat("layer_correct", rgb))


# name: (call on an engine, the reference host's request)
MEASUREMENTS = {
    "mean colour of the picture": (lambda e, img, **kw: e.mean_color(img, **kw), dict(op="mean")),
    "mean colour of a rectangle": (lambda e, img, **kw: e.mean_color(img, (1, 2, 9, 7), **kw),
                                   dict(op="mean", rect=(1, 2, 9, 7))),
    "mean colour of areas": (
        lambda e, img, **kw: e.areas_mean_color(img, [PATCH_A, (0, 10, 5, 19)], **kw),
        dict(op="areas_mean", refareas=[(3, PATCH_A), (3, (0, 10, 5, 19))])),
    "white reference pixel": (lambda e, img, **kw: e.reference_pixel(img, **kw),
                              dict(op="reference_pixel", pick=(1, 1))),
    "black reference pixel, mode 2, in a rectangle": (
        lambda e, img, **kw: e.reference_pixel(img, white=False, mode=2, rect=(0, 0, 12, 12), **kw),
        dict(op="reference_pixel", pick=(0, 2), rect=(0, 0, 12, 12))),
    "white reference pixel, mode 4": (lambda e, img, **kw: e.reference_pixel(img, mode=4, **kw),
                                      dict(op="reference_pixel", pick=(1, 4))),
}


@pytest.mark.parametrize("name", MEASUREMENTS)
@pytest.mark.parametrize("order", ["rgb", "bgr"])
@pytest.mark.parametrize("channels,alpha,bpp", CHANNELS)
def test_measurement_matches_the_library(reference, name, order, channels, alpha, bpp):
    call, request = MEASUREMENTS[name]
    rgb = picture(channels=channels, seed=21)
    status, answer = reference.run(bgr=to_bgr(rgb)[..., :bpp], **request)
    assert status == 0
    expected = answer[:bpp]
    if order == "rgb":
        expected = expected[2::-1] + expected[3:]
    given = rgb if order == "rgb" else to_bgr(rgb)
    engine = tintora.Engine()
    assert call(engine, given, order=order, alpha=alpha) == expected
    assert call(engine, strided(given), order=order, alpha=alpha) == expected


def test_one_pixel_picture_measures_its_colour():
    rgb = np.array([[[10, 20, 30]]], np.uint8)
    engine = tintora.Engine()
    assert engine.mean_color(rgb) == (10, 20, 30)
    assert engine.reference_pixel(rgb) == (10, 20, 30)
    assert engine.mean_color(rgb, order="bgr") == (10, 20, 30)
