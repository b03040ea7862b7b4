"""Stored processings: repeating, blocks, files, presets, tables and tone
curves."""

import numpy as np
import pytest

import tintora
from conftest import forget, picture, to_bgr

PATCH = (2, 2, 6, 6)

# name: (kind, call on an engine, reference host's request)
KINDS = {
    "correct": (0, lambda e, img: e.correct(img, gamma=1.2), dict(op="correct", gamma=1.2)),
    "layer_correct": (1, lambda e, img: e.layer_correct(img, [PATCH]),
                      dict(op="layer_correct", samples=[(PATCH, 10)])),
    "colorize": (2, lambda e, img: e.colorize(img, [PATCH], (0, 200, 90)),
                 dict(op="colorize", samples=[(PATCH, 10)], value=(90, 200, 0, 255))),
    "fill": (3, lambda e, img: e.fill(img, [PATCH], (10, 250, 30)),
             dict(op="fill", samples=[(PATCH, 10)], value=(30, 250, 10, 255))),
    "fill_outside": (4, lambda e, img: e.fill_outside(img, [PATCH], 7),
                     dict(op="fill_outside", samples=[(PATCH, 10)], value=(7, 7, 7, 7))),
    "jpeg_filter": (5, lambda e, img: e.jpeg_filter(img, [PATCH], passes=3),
                    dict(op="jpeg_filter", samples=[(PATCH, 10)], passes=3)),
}


@pytest.mark.parametrize("name", KINDS)
def test_repeat_on_another_picture(reference, name):
    kind, call, request = KINDS[name]
    first, second = picture(seed=41), picture(seed=42)
    second[2:6, 2:6] = first[2:6, 2:6]
    status, expected = reference.run(bgr=to_bgr(first), repeat=kind, second=to_bgr(second), **request)
    assert status == 0
    engine = tintora.Engine()
    call(engine, first)
    assert engine.available(kind) and engine.available(name)
    np.testing.assert_array_equal(engine.repeat(name, second), expected[..., ::-1])

    status, expected = reference.run(bgr=to_bgr(first), repeat=kind, second=to_bgr(second),
                                     area=(4, 3, 15, 12), **request)
    assert status == 0
    np.testing.assert_array_equal(engine.repeat(kind, second, area=(4, 3, 15, 12)), expected[..., ::-1])


@pytest.mark.parametrize("name", KINDS)
def test_block_and_file_give_back_the_processing(tmp_path, name):
    kind, call, _ = KINDS[name]
    engine = tintora.Engine()
    first, second = picture(seed=43), picture(seed=44)
    call(engine, first)
    expected = engine.repeat(kind, second)
    stored = engine.last_processing(kind)
    assert stored.kind == kind and stored.name == name

    forget(engine, kind)
    engine.restore(stored)
    assert engine.last_processing(kind) == stored
    np.testing.assert_array_equal(engine.repeat(kind, second), expected)

    path = tmp_path / f"{name}.hvp"
    engine.save_last_processing(path, kind)
    assert path.read_bytes().startswith(b"HVPRESET\0")
    forget(engine, kind)
    loaded = engine.load_last_processing(str(path))
    assert loaded.kind == kind
    np.testing.assert_array_equal(engine.repeat(kind, second), expected)

    engine.set_preset_file(path)
    np.testing.assert_array_equal(engine.apply_preset(second), expected)


@pytest.mark.parametrize("width", [1, 2, 3, 5, 8])
@pytest.mark.parametrize("channels", [3, 4])
@pytest.mark.parametrize("order", ["rgb", "bgr"])
def test_preset_on_rows_of_every_padding(tmp_path, width, channels, order):
    engine = tintora.Engine()
    engine.correct(picture(seed=45), gamma=0.8)
    engine.save_last_processing(tmp_path / "p.hvp", "correct")
    engine.set_preset_file(tmp_path / "p.hvp")
    image = picture(height=7, width=width, channels=channels, seed=46)
    expected = engine.repeat("correct", image, order=order)
    np.testing.assert_array_equal(engine.apply_preset(image, order=order), expected)
    if channels == 4:
        np.testing.assert_array_equal(expected[..., 3], image[..., 3])


def test_tables_are_the_lookup_the_correction_applied():
    engine = tintora.Engine()
    rgb = picture(seed=47)
    result = engine.correct(rgb, areas=[("gray", PATCH)])
    for order, image, out in (("rgb", rgb, result), ("bgr", to_bgr(rgb), to_bgr(result))):
        tables = engine.last_processing("correct").tables(order)
        assert tables.shape == (4, 256)
        looked_up = np.stack([tables[c][image[..., c]] for c in range(3)], axis=2)
        np.testing.assert_array_equal(looked_up, out)


def test_points_and_values_in_the_callers_order():
    engine = tintora.Engine()
    engine.correct(picture(seed=48), white_target=(250, 240, 200), black_target=(5, 10, 20),
                   areas=[("gray", PATCH)])
    points = engine.last_processing(0).points()
    assert points["white"][1][:3] == (250, 240, 200)
    assert points["black"][1][:3] == (5, 10, 20)
    assert "middle" in points
    assert engine.last_processing(0).points("bgr")["white"][1][:3] == (200, 240, 250)
    assert engine.last_processing(0).gamma == 1.0

    engine.fill(picture(seed=48), [PATCH, (12, 10, 16, 14)], (10, 250, 30))
    stored = engine.last_processing("fill")
    assert stored.color() == (10, 250, 30, 255)
    assert stored.color("bgr") == (30, 250, 10, 255)
    assert stored.range_count >= 1
    engine.jpeg_filter(picture(seed=48), [PATCH], passes=3)
    assert engine.last_processing("jpeg_filter").passes == 3
    with pytest.raises(ValueError, match="no a pass count|holds no"):
        stored.passes


@pytest.mark.parametrize("tables", [
    np.arange(256)[::-1],
    np.stack([np.arange(256)[::-1], np.full(256, 7), np.minimum(np.arange(256) * 2, 255)]),
])
@pytest.mark.parametrize("order", ["rgb", "bgr"])
def test_apply_tables(tables, order):
    rgb = picture(seed=49)
    full = np.broadcast_to(tables, (3, 256))
    image = rgb if order == "rgb" else to_bgr(rgb)
    # Rows are tables of the channels in the caller's order.
    expected = np.stack([full[c][image[..., c]] for c in range(3)], axis=2).astype(np.uint8)
    np.testing.assert_array_equal(tintora.Engine().apply_tables(image, tables, order=order), expected)


@pytest.mark.parametrize("curve,curve_param,family", [
    ("bezier", 0.5, 1), ("smooth", 0.3, 2), ("lagrange", 0.5, 3), ("orvel", 0.7, 4), ("circle", 0.5, 5)])
def test_tone_curve_is_the_library_table(reference, curve, curve_param, family):
    ramp = np.repeat(np.arange(256, dtype=np.uint8)[None, :, None], 3, axis=2)
    status, expected = reference.run(
        "correct", ramp, analysis=(0, 1, 1, 1, 1, 1), targets=(250,) * 4 + (10,) * 4 + (150,) * 4,
        refareas=[(1, (4, 0, 5, 1)), (0, (240, 0, 241, 1)), (3, (96, 0, 97, 1))],
        curve=(family, curve_param))
    assert status == 0
    engine = tintora.Engine()
    table = engine.tone_curve((96, 150), black=(4, 10), white=(240, 250), curve=curve,
                              curve_param=curve_param)
    assert table.dtype == np.uint8 and table.shape == (256,)
    np.testing.assert_array_equal(table, expected[0, :, 0])


def test_tone_curve_stores_nothing():
    engine = tintora.Engine()
    engine.correct(picture(seed=50))
    before = engine.last_processing("correct")
    engine.tone_curve((100, 160))
    assert engine.last_processing("correct") == before
