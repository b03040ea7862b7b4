"""Engines from several threads: the same results as one after another,
calls on one engine one at a time, and on engines of their own at once
where the library has engines."""

import concurrent.futures
import threading

import numpy as np
import pytest

import tintora
from conftest import picture

# Seconds a call waits for one beside it: long enough for a small
# correction, only reached when the two take turns.
WAIT = 1.0


def work(engine, image):
    corrected = engine.correct(image, areas=[("gray", (2, 2, 6, 6))], curve="lagrange")
    filled = engine.fill(corrected, [(12, 10, 16, 14)], (255, 0, 0))
    return filled, engine.mean_color(filled)


def test_a_thread_pool_gives_the_results_of_one_thread():
    images = [picture(height=40 + k, width=30 + k, seed=60 + k) for k in range(16)]
    expected = [work(tintora.Engine(), image) for image in images]
    local = threading.local()

    def task(image):
        if not hasattr(local, "engine"):
            local.engine = tintora.Engine()
        return work(local.engine, image)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(task, images))
    for (image, mean), (want_image, want_mean) in zip(results, expected):
        np.testing.assert_array_equal(image, want_image)
        assert mean == want_mean


def test_the_default_engine_from_several_threads():
    images = [picture(seed=80 + k) for k in range(8)]
    expected = [tintora.correct(image) for image in images]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(tintora.correct, images))
    for result, want in zip(results, expected):
        np.testing.assert_array_equal(result, want)


def inside_and_beside(first, second):
    """Runs a call on `first` whose progress callback waits until a call on
    `second`, started from another thread meanwhile, has ended or WAIT has
    passed. Returns whether the second call ended while the first was
    inside the library."""
    ended = threading.Event()
    started = threading.Event()
    ended_inside = []

    def progress(fraction):
        if not started.is_set():
            started.set()
            ended_inside.append(ended.wait(WAIT))

    def other():
        started.wait(WAIT)
        second.correct(picture(seed=91))
        ended.set()

    thread = threading.Thread(target=other)
    thread.start()
    first.correct(picture(seed=90), progress=progress)
    thread.join()
    return ended_inside[0]


def test_calls_on_one_engine_take_turns():
    engine = tintora.Engine()
    assert not inside_and_beside(engine, engine)


def test_engines_run_at_once_where_the_library_has_engines():
    first, second = tintora.Engine(), tintora.Engine()
    if not first.reentrant:
        # One process-wide state: every engine takes its turn.
        assert not inside_and_beside(first, second)
        pytest.skip("the library has no engines of its own; calls take turns")
    assert inside_and_beside(first, second)


def test_engines_keep_their_own_processings():
    first, second = tintora.Engine(), tintora.Engine()
    if not first.reentrant:
        pytest.skip("the library has no engines of its own; they share one state")
    first.correct(picture(seed=92), gamma=0.5)
    second.correct(picture(seed=93), gamma=2.0)
    assert first.last_processing("correct").gamma == 0.5
    assert second.last_processing("correct").gamma == 2.0


# name: what is asked of a closed engine
AFTER_CLOSE = {
    "a correction": lambda e: e.correct(picture()),
    "a measurement": lambda e: e.mean_color(picture()),
    "its thread count": lambda e: e.threads,
    "two threads": lambda e: setattr(e, "threads", 2),
    "one thread": lambda e: setattr(e, "threads", 1),
}


@pytest.mark.parametrize("name", AFTER_CLOSE)
def test_a_closed_engine_refuses_calls(name):
    engine = tintora.Engine()
    engine.correct(picture())
    with engine:
        pass
    with pytest.raises(RuntimeError, match="closed"):
        AFTER_CLOSE[name](engine)
    engine.close()


@pytest.mark.parametrize("threads", [2, 5])
def test_worker_threads_give_one_threads_results(threads):
    images = [picture(height=70, width=50, seed=95), picture(height=70, width=50, channels=4, seed=96)]
    single = tintora.Engine()
    if not tintora._native.HAS_WORKER_THREADS:
        with pytest.raises(ValueError, match="caller's thread"):
            tintora.Engine(threads=threads)
        pytest.skip("the library has no worker threads")
    several = tintora.Engine(threads=threads)
    assert several.threads == threads and single.threads == 1
    for image in images:
        for call in (lambda e: e.correct(image, alpha="process"),
                     lambda e: e.fill_outside(image, [(2, 2, 6, 6)], 0),
                     lambda e: e.jpeg_filter(image, [(12, 10, 16, 14)], passes=2)):
            np.testing.assert_array_equal(call(several), call(single))
    with pytest.raises(tintora.BadArgumentError):
        several.threads = 0
    assert several.threads == threads
