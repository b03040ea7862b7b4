"""The dask example (examples/dask_correct.py): every socket of its cluster
listens on loopback only, and its results are the tool's pixels.

Needs Debian's python3-distributed and Pillow; the comparison needs the tool
that TINTORA_TOOL names (CI names the build's).
"""

import importlib.util
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
psutil = pytest.importorskip("psutil")
Image = pytest.importorskip("PIL.Image")

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "dask_correct.py"
TOOL = os.environ.get("TINTORA_TOOL")


def load_example():
    found = importlib.util.spec_from_file_location("dask_correct", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    sys.modules["dask_correct"] = module
    found.loader.exec_module(module)
    return module


def pictures(directory):
    """A cast photograph-like picture, one with alpha, one in gray."""
    rng = np.random.default_rng(7)
    yy, xx = np.mgrid[:90, :120]
    base = np.stack([70 + 90 * xx / 120, 40 + 120 * yy / 90, 90 + 30 * (xx + yy) / 210], axis=2)
    rgb = np.clip(base + rng.normal(0, 10, base.shape), 0, 255).astype(np.uint8)
    Image.fromarray(rgb).save(directory / "cast.png")
    rgba = np.dstack([rgb, (xx * 2 % 256).astype(np.uint8)])
    Image.fromarray(rgba).save(directory / "alpha.png")
    Image.fromarray(rgb[..., 1]).save(directory / "gray.png")
    return ["alpha.png", "cast.png", "gray.png"]


def listening(process):
    """The addresses the process and its children listen on."""
    found = []
    for p in [process] + process.children(recursive=True):
        try:
            found += [c.laddr.ip for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN]
        except psutil.NoSuchProcess:
            continue
    return found


def test_cluster_listens_on_loopback_and_gives_the_tools_pixels(tmp_path):
    example = load_example()
    names = pictures(tmp_path)
    me = psutil.Process()
    before = set(listening(me))
    with example.start_cluster(2) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        addresses = [cluster.scheduler_address] + list(client.scheduler_info()["workers"])
        assert all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses
        opened = [ip for ip in listening(me) if ip not in before]
        assert opened, "the cluster listens nowhere"
        assert set(opened) == {"127.0.0.1"}, opened
        written = example.correct_directory(client, tmp_path, tmp_path / "out")
    assert written == names
    if not TOOL:
        pytest.skip("TINTORA_TOOL names no tintora tool")
    # Without the library's point measurement the package measures by pixel.
    tintora = pytest.importorskip("tintora")
    options = [] if tintora._native.HAS_POINT_MEASUREMENT else ["--points", "pixel"]
    for name in names:
        subprocess.run([TOOL, "correct", str(tmp_path / name), str(tmp_path / ("tool-" + name)), "--quiet",
                        *options], check=True)
        ours = np.asarray(Image.open(tmp_path / "out" / name))
        tools = np.asarray(Image.open(tmp_path / ("tool-" + name)).convert(Image.open(tmp_path / "out" / name).mode))
        assert np.array_equal(ours, tools), name


def test_command_line(tmp_path):
    pictures(tmp_path)
    result = subprocess.run([sys.executable, str(EXAMPLE), str(tmp_path), str(tmp_path / "out"), "--workers", "1"],
                            capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["alpha.png", "cast.png", "gray.png"]
    assert "wrote" in result.stdout
