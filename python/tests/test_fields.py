"""Each analysis field keyword reaches its record field, and the defaults
are the tool's."""

import numpy as np
import pytest

import tintora
from conftest import TOOL_DEFAULTS, picture, to_bgr

GRAY = ("gray", (2, 2, 6, 6))
COLOR = ("color", (12, 10, 16, 14))


def analysis(**changed):
    """The reference host's analysis line with some of its six fields
    changed."""
    names = ["auto", "white_mode", "black_mode", "white_target_mode", "black_target_mode",
             "mid_target_mode"]
    values = dict(zip(names, TOOL_DEFAULTS["analysis"]))
    values.update(changed)
    return tuple(values[n] for n in names)


def targets(white=None, black=None, mid=None):
    t = list(TOOL_DEFAULTS["targets"])
    for start, value in ((0, white), (4, black), (8, mid)):
        if value is not None:
            t[start:start + 4] = value
    return tuple(t)


# keyword arguments: the reference host's request for them
FIELDS = {
    "auto_detect": (dict(auto_detect=False, areas=[("white", (15, 5, 19, 9))]),
                    dict(analysis=analysis(auto=0), refareas=[(0, (15, 5, 19, 9))])),
    "white_mode": (dict(white_mode=4, points="pixel"),
                   dict(analysis=analysis(white_mode=4), points=(0, 0.0, 0.0))),
    "black_mode": (dict(black_mode=0), dict(analysis=analysis(black_mode=0))),
    "white_target": (dict(white_target=(250, 240, 200)), dict(targets=targets(white=(200, 240, 250, 255)))),
    "black_target": (dict(black_target=(30, 20, 10, 5)), dict(targets=targets(black=(10, 20, 30, 5)))),
    "white_target_mode": (dict(white_target=(250, 240, 200), white_target_mode=0),
                          dict(analysis=analysis(white_target_mode=0),
                               targets=targets(white=(200, 240, 250, 255)))),
    "black_target_mode": (dict(black_target=(30, 20, 10), black_target_mode=2),
                          dict(analysis=analysis(black_target_mode=2),
                               targets=targets(black=(10, 20, 30, 255)))),
    "mid_target": (dict(areas=[COLOR], mid_target=(150, 100, 60)),
                   dict(refareas=[(3, COLOR[1])], targets=targets(mid=(60, 100, 150, 255)))),
    "mid_target_mode": (dict(areas=[COLOR], mid_target=(150, 100, 60), mid_target_mode=1),
                        dict(refareas=[(3, COLOR[1])], analysis=analysis(mid_target_mode=1),
                             targets=targets(mid=(60, 100, 150, 255)))),
    "gamma": (dict(gamma=0.6), dict(gamma=0.6)),
    "curve": (dict(areas=[GRAY], curve="circle"), dict(refareas=[(2, GRAY[1])], curve=(5, 0.5))),
    "curve_param": (dict(areas=[GRAY], curve=2, curve_param=0.9),
                    dict(refareas=[(2, GRAY[1])], curve=(2, 0.9))),
}


@pytest.mark.parametrize("name", FIELDS)
def test_field_reaches_the_library(reference, name):
    fields, request = FIELDS[name]
    rgb = picture(seed=31)
    status, expected = reference.run("correct", to_bgr(rgb), **request)
    assert status == 0
    engine = tintora.Engine()
    result = engine.correct(rgb, **fields)
    np.testing.assert_array_equal(result, expected[..., ::-1])
    # The case shows the field: without it the result differs.
    others = {k: v for k, v in fields.items() if k != name}
    assert not np.array_equal(engine.correct(rgb, **others), result), f"{name} changes nothing here"


def test_every_record_field_has_a_keyword():
    record_fields = ["auto_detect", "areas", "white_mode", "black_mode", "white_target",
                     "black_target", "white_target_mode", "black_target_mode", "mid_target",
                     "mid_target_mode", "gamma"]
    assert set(record_fields) <= set(tintora.ANALYSIS_DEFAULTS)


def test_layer_correction_takes_the_fields(reference):
    rgb = picture(seed=32)
    status, expected = reference.run("layer_correct", to_bgr(rgb), samples=[((2, 2, 6, 6), 10)],
                                     gamma=1.4, analysis=analysis(white_mode=3))
    assert status == 0
    result = tintora.Engine().layer_correct(rgb, [(2, 2, 6, 6)], gamma=1.4, white_mode=3)
    np.testing.assert_array_equal(result, expected[..., ::-1])


# (pixels, reference areas, white mode, black mode): the modes a correction
# measured by pixel chooses when none is given
CHOSEN_MODES = [
    ((100, 100), [], 2, 2),
    ((125, 200), [], 3, 3),
    ((250, 200), [], 4, 4),
    ((250, 200), [("white", (0, 0, 10, 10))], 2, 4),
    ((250, 200), [("black", (0, 0, 10, 10))], 4, 2),
]


@pytest.mark.parametrize("shape,areas,white,black", CHOSEN_MODES)
def test_modes_chosen_for_the_picture(shape, areas, white, black):
    rgb = np.random.default_rng(33).integers(0, 256, shape + (3,), dtype=np.uint8)
    engine = tintora.Engine()
    chosen = engine.correct(rgb, areas=areas, points="pixel")
    np.testing.assert_array_equal(
        engine.correct(rgb, areas=areas, white_mode=white, black_mode=black, points="pixel"), chosen)
    if (white, black) != (2, 2):
        assert not np.array_equal(
            engine.correct(rgb, areas=areas, white_mode=2, black_mode=2, points="pixel"), chosen)


# (fields, reference host's points): the point measurement reaches the
# engine; with the fields' clip the result differs from the default's.
POINTS = [
    (dict(points="channels", clip=0.5), (1, 0.5, 0.5)),
    (dict(points="balanced", clip=(1.0, 0.25)), (2, 1.0, 0.25)),
    (dict(points="pixel"), (0, 0.0, 0.0)),
]


@pytest.mark.parametrize("fields,points", POINTS)
def test_point_measurement_reaches_the_library(reference, fields, points):
    if not tintora._native.HAS_POINT_MEASUREMENT:
        with pytest.raises(ValueError, match="pixel"):
            tintora.Engine().correct(picture(seed=34), points="balanced")
        return
    rgb = picture(seed=34)
    status, expected = reference.run("correct", to_bgr(rgb), points=points)
    assert status == 0
    engine = tintora.Engine()
    result = engine.correct(rgb, **fields)
    np.testing.assert_array_equal(result, expected[..., ::-1])
    assert not np.array_equal(engine.correct(rgb), result)


@pytest.mark.parametrize("bad", [dict(points="median"), dict(clip=51), dict(clip=(0.1, -1))])
def test_point_measurement_refuses_bad_values(bad):
    with pytest.raises(ValueError):
        tintora.Engine().correct(picture(), **bad)


def test_unknown_field_is_refused():
    with pytest.raises(TypeError, match="white_targte"):
        tintora.Engine().correct(picture(), white_targte=200)
