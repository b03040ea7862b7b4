"""uint16 pictures: correct() measures the 8-bit copy and carries the
correction to every 16-bit sample, giving the 16-bit PNG the tool writes
for the same picture, sample for sample; a stored or loaded correction
(repeat, apply) does the same as the tool's apply-preset; a gradient keeps
its levels.

The comparisons need the tool that TINTORA_TOOL names (CI names the
build's); the PNG files are read and written here, since Pillow keeps no
16-bit colour.
"""

import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

import tintora

TOOL = os.environ.get("TINTORA_TOOL")
needs_tool = pytest.mark.skipif(not TOOL, reason="TINTORA_TOOL names no tintora tool")
# Without the library's point measurement the package measures by pixel.
OPTIONS = [] if tintora._native.HAS_POINT_MEASUREMENT else ["--points", "pixel"]
FIELDS = {} if tintora._native.HAS_POINT_MEASUREMENT else {"points": "pixel"}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png16(path, image):
    h, w, c = image.shape
    rows = np.zeros((h, 1 + w * c * 2), np.uint8)
    rows[:, 1:] = image.astype(">u2").view(np.uint8).reshape(h, w * c * 2)
    header = struct.pack(">IIBBBBB", w, h, 16, 6 if c == 4 else 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(rows.tobytes())) + chunk(b"IEND", b""))


def read_png16(path):
    data = path.read_bytes()
    at, idat, header = 8, b"", None
    while at < len(data):
        length, = struct.unpack_from(">I", data, at)
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    w, h, depth, colour, _, _, interlace = header
    assert depth == 16 and colour in (2, 6) and interlace == 0, header
    c = 4 if colour == 6 else 3
    bpp, stride = 2 * c, w * c * 2
    raw = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(h, stride + 1)
    out = np.zeros((h, stride), np.int32)
    prior = np.zeros(stride, np.int32)
    for y in range(h):
        kind, row = raw[y, 0], raw[y, 1:].astype(np.int32)
        if kind == 0:
            line = row
        elif kind == 2:
            line = (row + prior) % 256
        else:
            line = np.zeros(stride, np.int32)
            for x in range(0, stride, bpp):
                left = line[x - bpp:x] if x else np.zeros(bpp, np.int32)
                up = prior[x:x + bpp]
                corner = prior[x - bpp:x] if x else np.zeros(bpp, np.int32)
                if kind == 1:
                    predicted = left
                elif kind == 3:
                    predicted = (left + up) // 2
                else:
                    pa, pb, pc = np.abs(up - corner), np.abs(left - corner), np.abs(left + up - 2 * corner)
                    predicted = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, corner))
                line[x:x + bpp] = (row[x:x + bpp] + predicted) % 256
        out[y] = line
        prior = line
    return out.astype(np.uint8).view(">u2").reshape(h, w, c).astype(np.uint16)


def gradient(channels=3, side=256):
    i = np.arange(side * side).reshape(side, side)
    planes = [2000 + i * 8 // 10, 5000 + i * 7 // 10, 1000 + i * 9 // 10]
    if channels == 4:
        planes.append(i)
    return np.stack(planes, axis=2).astype(np.uint16)


def test_a_gradient_keeps_its_levels_and_the_alpha():
    image = gradient(4)
    corrected = tintora.Engine().correct(image, **FIELDS)
    assert corrected.dtype == np.uint16 and corrected.shape == image.shape
    for k in range(3):
        assert len(np.unique(corrected[..., k])) >= 20000, k
    np.testing.assert_array_equal(corrected[..., 3], image[..., 3])
    with pytest.raises(ValueError, match="no out= or area="):
        tintora.Engine().correct(image, area=(0, 0, 10, 10))


@needs_tool
@pytest.mark.parametrize("channels, options", [(3, []), (4, []), (3, ["--gamma", "1.3"]), (3, ["--gamma", "0.8"])])
def test_correct_and_presets_give_the_tools_samples(tmp_path, channels, options):
    image = gradient(channels, side=96)
    write_png16(tmp_path / "in.png", image)
    subprocess.run([TOOL, "correct", str(tmp_path / "in.png"), str(tmp_path / "tool.png"), "--quiet",
                    "--save-preset", str(tmp_path / "p.hvp"), *OPTIONS, *options], check=True)
    expected = read_png16(tmp_path / "tool.png")
    fields = dict(FIELDS)
    if options:
        fields["gamma"] = float(options[1])
    engine = tintora.Engine()
    np.testing.assert_array_equal(engine.correct(image, **fields), expected)
    np.testing.assert_array_equal(engine.repeat(0, image), expected)
    # The preset file, as apply-preset runs it.
    processing = tintora.Engine().load_last_processing(tmp_path / "p.hvp")
    np.testing.assert_array_equal(tintora.Engine().apply(processing, image), expected)
    # In blue-green-red order the same samples, channels swapped.
    swapped = image[..., [2, 1, 0] + ([3] if channels == 4 else [])]
    bgr = tintora.Engine().apply(processing, swapped, order="bgr")
    np.testing.assert_array_equal(bgr[..., [2, 1, 0] + ([3] if channels == 4 else [])], expected)
