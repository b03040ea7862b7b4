"""Progress reports, cancellation from the callback, and Ctrl-C."""

import os
import signal
import threading

import numpy as np
import pytest

import tintora
from conftest import forget, picture

PATCH = (2, 2, 6, 6)

# name: (call with a progress callback, kind it stores)
CALLS = {
    "correct": (lambda e, img, **kw: e.correct(img, **kw), 0),
    "layer correction": (lambda e, img, **kw: e.layer_correct(img, [PATCH], **kw), 1),
    "fill": (lambda e, img, **kw: e.fill(img, [PATCH], 0, **kw), 3),
    "JPEG filter": (lambda e, img, **kw: e.jpeg_filter(img, [PATCH], **kw), 5),
}


@pytest.mark.parametrize("name", CALLS)
def test_progress_after_every_row(name):
    call, _ = CALLS[name]
    reports = []
    call(tintora.Engine(), picture(height=4), progress=reports.append)
    assert reports[-4:] == [0.25, 0.5, 0.75, 1.0]


def test_repeat_reports_progress():
    engine = tintora.Engine()
    engine.correct(picture())
    reports = []
    engine.repeat("correct", picture(height=4), progress=reports.append)
    assert reports == [0.25, 0.5, 0.75, 1.0]


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("answer", [False, 0])
def test_callback_cancels(name, answer):
    call, kind = CALLS[name]
    engine = tintora.Engine()
    forget(engine, kind)
    reports = []

    def progress(fraction):
        reports.append(fraction)
        return answer if len(reports) == 2 else True

    with pytest.raises(tintora.CancelledError) as caught:
        call(engine, picture(height=8), progress=progress)
    assert caught.value.status == 3
    assert len(reports) == 2, "the library went on after the cancel"
    assert not engine.available(kind), "a cancelled call stored its processing"


def test_cancel_stops_at_the_row_it_came():
    image = np.ascontiguousarray(picture(height=8)[..., ::-1])
    expected = tintora.Engine().correct(image, order="bgr")
    work = image.copy()
    with pytest.raises(tintora.CancelledError):
        # In place on a BGR array: the library's own rows.
        tintora.Engine().correct(work, out=work, order="bgr", progress=lambda f: f < 0.375)
    np.testing.assert_array_equal(work[:3], expected[:3])
    np.testing.assert_array_equal(work[3:], image[3:])


def test_callback_exception_cancels_and_propagates():
    reports = []

    def progress(fraction):
        reports.append(fraction)
        if len(reports) == 3:
            raise ZeroDivisionError("from the callback")

    with pytest.raises(ZeroDivisionError, match="from the callback"):
        tintora.Engine().correct(picture(height=10), progress=progress)
    assert len(reports) == 3


def test_none_from_the_callback_continues():
    reports = []
    tintora.Engine().correct(picture(height=5), progress=lambda f: reports.append(f))
    assert reports[-1] == 1.0 and len(reports) == 5


# name: what a progress callback asks of the engine whose call it is in
FROM_THE_CALLBACK = {
    "a measurement": lambda e: e.mean_color(picture()),
    "a correction on the default engine": lambda e: tintora.correct(picture()),
    "close": lambda e: e.close(),
    "two threads": lambda e: setattr(e, "threads", 2),
    "one thread": lambda e: setattr(e, "threads", 1),
}


@pytest.mark.parametrize("name", FROM_THE_CALLBACK)
def test_the_library_is_not_called_from_a_callback(name):
    engine = tintora.Engine()
    seen = []

    def progress(fraction):
        try:
            FROM_THE_CALLBACK[name](engine)
        except RuntimeError as error:
            seen.append(str(error))
        return True

    # On a thread of its own, so that a call waiting for its own engine
    # fails the test instead of hanging it.
    call = threading.Thread(target=engine.correct, args=(picture(height=3),), kwargs=dict(progress=progress),
                            daemon=True)
    call.start()
    call.join(60)
    assert not call.is_alive(), "the call waits for itself"
    assert len(seen) == 3 and "callback" in seen[0]
    np.testing.assert_array_equal(engine.correct(picture()), tintora.Engine().correct(picture()))


def test_interrupt_signal_in_a_call_raises_keyboard_interrupt():
    reports = []

    def progress(fraction):
        reports.append(fraction)
        if len(reports) == 3:
            signal.raise_signal(signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        tintora.Engine().correct(picture(height=40), progress=progress)
    assert 3 <= len(reports) <= 4
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_ctrl_c_while_the_library_runs_cancels_the_call():
    # SIGINT sent to the process, as a terminal sends Ctrl-C, from the fifth
    # report: the call stops at the next row, leaving the rows after it as
    # they were (in place on a BGR array: the library's own rows).
    image = np.ascontiguousarray(picture(height=40, width=300)[..., ::-1])
    expected = tintora.Engine().correct(image, order="bgr", full_size=True)
    work = image.copy()
    reports = []

    def progress(fraction):
        reports.append(fraction)
        if len(reports) == 5:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        tintora.Engine().correct(work, out=work, order="bgr", full_size=True, progress=progress)
    assert len(reports) == 5
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    np.testing.assert_array_equal(work[:6], expected[:6])
    np.testing.assert_array_equal(work[6:], image[6:])
