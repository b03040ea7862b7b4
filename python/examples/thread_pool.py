"""A thread pool with one Engine per worker: the same pictures filtered on
one thread and on four, the results compared and the ratio of the two times
printed (one run measures both).

    .venv/bin/python python/examples/thread_pool.py
"""

import concurrent.futures
import threading
import time

import numpy as np

import tintora

pictures = [np.random.default_rng(k).integers(0, 256, (2000, 2000, 3), dtype=np.uint8) for k in range(8)]
local = threading.local()


def speckle_filter(picture):
    if not hasattr(local, "engine"):
        local.engine = tintora.Engine()
    return local.engine.jpeg_filter(picture, [(0, 0, 50, 50)], passes=3, order="bgr")


speckle_filter(pictures[0])
start = time.perf_counter()
one_thread = [speckle_filter(p) for p in pictures]
serial = time.perf_counter() - start
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    list(pool.map(speckle_filter, pictures[:4]))  # every worker has its engine
    start = time.perf_counter()
    four_threads = list(pool.map(speckle_filter, pictures))
    pooled = time.perf_counter() - start
assert all(np.array_equal(a, b) for a, b in zip(one_thread, four_threads))
print(f"8 JPEG filters (3 passes) of 2000 x 2000: one thread {serial:.3f} s, four threads {pooled:.3f} s, "
      f"ratio {serial / pooled:.2f} (engines of their own: {tintora.Engine().reentrant})")
