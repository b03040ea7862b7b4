"""Every picture of a directory corrected on a dask.distributed cluster, as
`tintora correct` corrects it: the package's defaults are the tool's.

    python3 examples/dask_correct.py IN_DIR OUT_DIR [--workers N]

Each PNG, JPEG, BMP or TIFF file of IN_DIR becomes OUT_DIR/<its name>.png
(lossless, so that the pixels are exactly those `tintora correct IN
OUT.png` writes). The pictures travel as bytes through the scheduler to the
workers and back, so the workers need no access to IN_DIR or OUT_DIR.

The cluster here is a LocalCluster on this machine, and everything it opens
listens on the loopback address only: the scheduler, each worker and its
nanny, the scheduler's dashboard and each worker's HTTP server (health and
metrics). distributed's defaults would put the dashboard, on port 8787, and
the workers' HTTP servers on every interface, so both are bound here.

Across several machines, point a Client at a scheduler started there
(`dask scheduler --host ADDRESS`, `dask worker tls://ADDRESS:8786` on each
worker machine) instead of start_cluster(). Such a run needs:
- the same tintora package (and so the same library) installed on every
  worker, with numpy and Pillow: the correction runs there;
- the pictures brought to the workers: as here through the scheduler, or
  from storage every worker mounts (then submit file names, not bytes);
- TLS between the hosts (distributed.Security with certificates, tls://
  addresses): the pictures and the tasks cross the network, and a
  scheduler that accepts plain TCP runs whatever code a client sends it.
"""

import argparse
import io
import pathlib
import sys

import cloudpickle
import numpy as np
from dask.distributed import Client, LocalCluster
from PIL import Image

import tintora

LOOPBACK = "127.0.0.1"
SUFFIXES = {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff"}

# Imported as a module (by the tests), the functions are sent to the workers
# by value: the workers need not find this file.
if __name__ != "__main__":
    cloudpickle.register_pickle_by_value(sys.modules[__name__])


def start_cluster(workers):
    """A LocalCluster of `workers` processes, every socket on loopback."""
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, protocol="tcp://",
                        host=LOOPBACK, scheduler_port=0, dashboard_address=f"{LOOPBACK}:0",
                        worker_dashboard_address=f"{LOOPBACK}:0")


def correct_picture(data):
    """Runs on a worker: the file's bytes in, the corrected PNG's bytes out."""
    with Image.open(io.BytesIO(data)) as picture:
        # As the tool reads pictures: colour with alpha when the file has
        # transparency, gray and palettes as RGB.
        alpha = picture.mode in ("RGBA", "LA", "PA") or "transparency" in picture.info
        pixels = np.asarray(picture.convert("RGBA" if alpha else "RGB"))
    with tintora.Engine() as engine:
        corrected = engine.correct(np.ascontiguousarray(pixels))
    out = io.BytesIO()
    Image.fromarray(corrected).save(out, format="PNG")
    return out.getvalue()


def correct_directory(client, in_dir, out_dir):
    """Every picture of in_dir, corrected on the client's cluster, into
    out_dir; returns the names written."""
    in_dir, out_dir = pathlib.Path(in_dir), pathlib.Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    inputs = sorted(p for p in in_dir.iterdir() if p.is_file() and p.suffix.lower() in SUFFIXES)
    futures = {p: client.submit(correct_picture, p.read_bytes(), pure=False) for p in inputs}
    written = []
    for path, future in futures.items():
        target = out_dir / (path.stem + ".png")
        target.write_bytes(future.result())
        written.append(target.name)
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    args = parser.parse_args(argv)
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    with start_cluster(args.workers) as cluster, Client(cluster) as client:
        for name in correct_directory(client, args.in_dir, args.out_dir):
            print(f"wrote {pathlib.Path(args.out_dir) / name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
