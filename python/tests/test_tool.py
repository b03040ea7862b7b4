"""The package's defaults are the tool's: correct() with no fields does
what `tintora correct` does, and the layer commands' samples take its
tolerance.

The tool is the one TINTORA_TOOL names (CI names the build's); without it
these tests are skipped.
"""

import os
import struct
import subprocess

import numpy as np
import pytest

import tintora

TOOL = os.environ.get("TINTORA_TOOL")
pytestmark = pytest.mark.skipif(not TOOL, reason="TINTORA_TOOL names no tintora tool")


def write_bmp(path, rgb):
    """A 24-bit bottom-up BMP of an RGB picture."""
    h, w = rgb.shape[:2]
    stride = (w * 3 + 3) // 4 * 4
    rows = np.zeros((h, stride), np.uint8)
    rows[:, :w * 3] = rgb[::-1, :, ::-1].reshape(h, w * 3)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + rows.size, 0, 0, 14 + len(info))
    path.write_bytes(head + info + rows.tobytes())


def read_bmp(path):
    data = path.read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    assert bits == 24
    stride = (w * 3 + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(h), offset).reshape(abs(h), stride)
    bgr = rows[:, :w * 3].reshape(abs(h), w, 3)
    bgr = bgr[::-1] if h > 0 else bgr
    return np.ascontiguousarray(bgr[..., ::-1])


def photo(height, width, seed):
    """A smooth picture with a colour cast and some noise."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[:height, :width]
    base = np.stack([60 + 120 * xx / width, 50 + 100 * yy / height, 80 + 40 * (xx + yy) / (width + height)],
                    axis=2)
    return np.clip(base + rng.normal(0, 12, base.shape), 0, 255).astype(np.uint8)


# (command, shape, tool options, call on an engine)
CASES = {
    "small picture": ("correct", (19, 23), [], lambda e, img: e.correct(img)),
    "picture of some thousand pixels": ("correct", (120, 230), [], lambda e, img: e.correct(img)),
    "large picture": ("correct", (700, 760), [], lambda e, img: e.correct(img)),
    "large picture by pixel, measured on a reduced copy": (
        "correct", (700, 760), ["--points", "pixel"], lambda e, img: e.correct(img, points="pixel")),
    "channels with a clip": ("correct", (300, 200), ["--points", "channels", "--clip", "0.5,1"],
                             lambda e, img: e.correct(img, points="channels", clip=(0.5, 1))),
    "large picture with a gray area and gamma": (
        "correct", (700, 760), ["--gray-area", "100,100,140,130", "--gamma", "1.3"],
        lambda e, img: e.correct(img, areas=[("gray", (100, 100, 140, 130))], gamma=1.3)),
    "black mode given": ("correct", (300, 200), ["--black-mode", "1", "--white-target", "250,245,240"],
                         lambda e, img: e.correct(img, black_mode=1, white_target=(250, 245, 240))),
    "layer correction": ("layer-correct", (300, 200), ["--sample", "10,10,40,30"],
                         lambda e, img: e.layer_correct(img, [(10, 10, 40, 30)])),
    "colorize": ("colorize", (120, 100), ["--sample", "50,40,70,60", "--color", "200,40,40"],
                 lambda e, img: e.colorize(img, [(50, 40, 70, 60)], (200, 40, 40))),
}


@pytest.mark.parametrize("name", CASES)
def test_matches_the_tool(tmp_path, name):
    command, shape, options, call = CASES[name]
    if command.endswith("correct") and not tintora._native.HAS_POINT_MEASUREMENT:
        # The package's default measurement without the library's setting.
        if "--points" in options:
            pytest.skip("this library measures points by pixel only")
        options = options + ["--points", "pixel"]
    rgb = photo(*shape, seed=len(name))
    write_bmp(tmp_path / "in.bmp", rgb)
    subprocess.run([TOOL, command, str(tmp_path / "in.bmp"), str(tmp_path / "out.bmp"), "--quiet",
                    *options], check=True)
    expected = read_bmp(tmp_path / "out.bmp")
    np.testing.assert_array_equal(call(tintora.Engine(), rgb), expected)
