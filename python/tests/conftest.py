"""Shared fixtures: small test pictures and the C reference host.

The reference host (reference.c) is compiled against the repository's
tintora.h and linked with the very library file the package loaded, so a
comparison shows what the package adds or loses between numpy and the
library, not differences between two builds.
"""

import mmap
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import tintora

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]

# The analysis fields as the reference host writes them when a test gives
# none: the package's defaults must be these.
TOOL_DEFAULTS = {"analysis": (1, 2, 2, 1, 1, 0),
                 "targets": (255,) * 4 + (0,) * 4 + (128,) * 4,
                 "gamma": 1.0, "curve": (1, 0.5),
                 "points": (2, 0.05, 0.02) if tintora._native.HAS_POINT_MEASUREMENT else (0, 0.0, 0.0)}


def picture(height=19, width=23, channels=3, seed=0):
    """Noise with a few flat patches (so that samples match whole layers)
    and a darker and a brighter corner (so that corrections move levels)."""
    rng = np.random.default_rng(seed)
    image = rng.integers(40, 200, (height, width, channels), dtype=np.uint8)
    patches = [((2, 2), (120, 60, 30)), ((10, 12), (40, 90, 160)), ((5, 15), (200, 190, 80))]
    for (y, x), colour in patches:
        if y + 4 <= height and x + 4 <= width:
            image[y:y + 4, x:x + 4, :3] = colour
    image[0, 0, :3] = (12, 20, 9)
    image[-1, -1, :3] = (240, 236, 228)
    return image


def reserved(nbytes):
    """nbytes of zeros whose pages are only taken when touched: a picture can
    span more addresses than the machine has memory, as long as the package
    refuses it (or copies the few rows it has) before reading it all."""
    flags = mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | getattr(mmap, "MAP_NORESERVE", 0x4000)
    return np.frombuffer(mmap.mmap(-1, nbytes, flags=flags), np.uint8)


@pytest.fixture
def image():
    return picture()


@pytest.fixture(scope="session")
def reference_host(tmp_path_factory):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.fail("a C compiler is needed for the reference host")
    library = pathlib.Path(tintora.library_path()).resolve()
    binary = tmp_path_factory.mktemp("reference") / "reference"
    subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-Werror", f"-I{ROOT / 'include'}",
                    str(HERE / "reference.c"), str(library), f"-Wl,-rpath,{library.parent}", "-o",
                    str(binary)], check=True)
    return binary


class Reference:
    """Builds a request for the reference host and runs it."""

    def __init__(self, binary):
        self.binary = binary

    def run(self, op, bgr, *, analysis=None, targets=None, gamma=None, curve=None, refareas=(),
            samples=(), area=None, mask=None, rect=None, pick=None, value=None, passes=None,
            repeat=None, second=None, points=None):
        """`bgr` is the picture as the library sees it: (H, W, BPP) in byte
        order. Returns (status, result) with result an array of the
        picture's shape or a 4-tuple for a measurement. With `repeat` (a
        kind) the stored processing is then repeated on `second`, and the
        result is that of the repetition."""
        h, w, bpp = bgr.shape
        lines = [f"op {op}", f"image {w} {h} {bpp}"]
        lines.append("analysis " + " ".join(map(str, analysis or TOOL_DEFAULTS["analysis"])))
        lines.append("targets " + " ".join(map(str, targets or TOOL_DEFAULTS["targets"])))
        lines.append(f"gamma {TOOL_DEFAULTS['gamma'] if gamma is None else gamma!r}")
        lines.append("curve {} {}".format(*(curve or TOOL_DEFAULTS["curve"])))
        lines.append("points {} {!r} {!r}".format(*(points or TOOL_DEFAULTS["points"])))
        lines += ["refarea {} {} {} {} {}".format(kind, *r) for kind, r in refareas]
        lines += ["sample {} {} {} {} {}".format(*r, tol) for r, tol in samples]
        if area is not None:
            lines.append("area {} {} {} {}".format(*area))
        if mask is not None:
            lines.append("mask")
        if rect is not None:
            lines.append("rect {} {} {} {}".format(*rect))
        if pick is not None:
            lines.append("pick {} {}".format(*pick))
        if value is not None:
            lines.append("value {} {} {} {}".format(*value))
        if passes is not None:
            lines.append(f"passes {passes}")
        if repeat is not None:
            lines.append(f"repeat {repeat}")
        lines.append("pixels")
        data = ("\n".join(lines) + "\n").encode() + np.ascontiguousarray(bgr).tobytes()
        if mask is not None:
            data += np.ascontiguousarray(mask, np.uint8).tobytes()
        if second is not None:
            data += np.ascontiguousarray(second).tobytes()
        answer = subprocess.run([str(self.binary)], input=data, capture_output=True, check=True).stdout
        head, _, rest = answer.partition(b"\n")
        status = int(head.split()[1])
        if op in ("mean", "areas_mean", "reference_pixel"):
            return status, tuple(int(v) for v in rest.split())
        return status, np.frombuffer(rest, np.uint8).reshape(bgr.shape)


@pytest.fixture(scope="session")
def reference(reference_host):
    return Reference(reference_host)


def to_bgr(rgb):
    """An RGB(A) picture in the library's byte order."""
    bgr = np.array(rgb)
    bgr[..., :3] = rgb[..., 2::-1]
    return bgr


def forget(engine, kind):
    """Leaves nothing stored for the kind: the library empties the object of
    a block it refuses."""
    number = tintora.KINDS.get(kind, kind)
    with pytest.raises(tintora.BadArgumentError):
        engine.restore(int(number).to_bytes(4, "little") + b"\0")
    assert not engine.available(kind)
