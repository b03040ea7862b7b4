"""Engines: the library's operations on numpy pictures.

Where the library offers engines (TTRCreateEngine), each Engine owns one and
calls on different engines run at the same time; calls on one engine are
serialised by its lock. Otherwise every Engine shares the library's one
process-wide state and one lock. Either way the library runs without the
GIL, which is taken again only for the progress and region callbacks.
"""

import contextlib
import ctypes
import os
import signal
import struct
import threading

import numpy as np

from . import _native as N
from . import _pixels as P
from . import _wide as W
from ._errors import BadArgumentError, NothingStoredError, check

KINDS = {"correct": 0, "layer_correct": 1, "colorize": 2, "fill": 3, "fill_outside": 4,
         "jpeg_filter": 5}
KIND_NAMES = {number: name for name, number in KINDS.items()}
AREA_KINDS = {"white": 0, "black": 1, "gray": 2, "grey": 2, "color": 3, "colour": 3}
CURVES = {"bezier": 1, "smooth": 2, "lagrange": 3, "orvel": 4, "circle": 5}

# The analysis fields and the values they take when not given: those of the
# tintora tool's correct command. A white or black mode of None is chosen for
# the picture measured: 2 for a point with a reference area of its own,
# otherwise the deepest search that stays a small share of the pixels.
ANALYSIS_DEFAULTS = {
    "auto_detect": True,
    "areas": (),
    "white_mode": None,
    "black_mode": None,
    "white_target": 255,
    "black_target": 0,
    "white_target_mode": 1,
    "black_target_mode": 1,
    "mid_target": 128,
    "mid_target_mode": 0,
    "gamma": 1.0,
    "curve": "bezier",
    "curve_param": 0.5,
    "points": None,  # "balanced" where the library has the setting, else "pixel"
    "clip": (0.05, 0.02),
}

# How black and white points without areas are measured (the tool's
# --points); "pixel" is the library's classic measurement.
POINT_METHODS = {"pixel": 0, "channels": 1, "balanced": 2}

DEFAULT_TOLERANCE = 10

# Searched points: a search depth (5th, 50th, 100th most extreme pixel) is
# taken once the picture has this many pixels per unit of depth.
_PIXELS_PER_DEPTH = 500
# Pictures of at least four times this many pixels are measured on a copy
# reduced by block averaging to no fewer than this many pixels.
_MEASURE_PIXELS = 125000

_PROCESS_LOCK = threading.Lock()
_inside_call = threading.local()

# Block layout of a stored processing after its 4-byte kind: tables (1024
# bytes), points (26), gamma (8); ranges follow for the layer correction.
# Layer transformations and the JPEG filter: value (4), range count (4).
_TABLES = 4
_POINTS = _TABLES + 1024
_GAMMA = _POINTS + 26
_COLOR_BLOCK = _GAMMA + 8
_LAYER_VALUE = 4
_LAYER_RANGES = 8


def _kind_number(kind):
    if isinstance(kind, str):
        if kind not in KINDS:
            raise ValueError(f"unknown operation {kind!r}; one of {sorted(KINDS)}")
        return KINDS[kind]
    number = int(kind)
    if not 0 <= number <= 5:
        raise ValueError(f"operation kind must lie in 0..5, not {kind!r}")
    return number


def _curve_setting(curve, param):
    setting = N.TCurveSetting()
    if isinstance(curve, str):
        if curve not in CURVES:
            raise ValueError(f"unknown curve family {curve!r}; one of {sorted(CURVES)}")
        setting.CurveType = CURVES[curve]
    else:
        setting.CurveType = P.field_int(curve, "curve family", 0, P.UINT32_MAX)
    setting.Param = float(param)
    return setting


class Sample:
    """A sample area: the colours of a rectangle (or of the pixels a boolean
    mask marks) in `image`, or in the processed picture when `image` is None,
    widened by `tolerance` percent."""

    def __init__(self, rect=None, tolerance=DEFAULT_TOLERANCE, mask=None, image=None):
        if rect is None and mask is None:
            raise ValueError("a sample needs a rectangle or a mask")
        self.rect = None if rect is None else P.rect_values(rect, "sample rectangle")
        self.tolerance = P.field_int(tolerance, "tolerance")
        self.mask = mask
        self.image = image

    def __repr__(self):
        return f"Sample(rect={self.rect}, tolerance={self.tolerance})"


class Processing:
    """A stored processing as the library's memory block: the operation kind
    in its first 4 bytes, then what the operation applied."""

    def __init__(self, data):
        data = bytes(data)
        if len(data) <= 4:
            raise ValueError("a processing block holds more than its 4-byte kind")
        self.data = data
        self.kind = struct.unpack_from("<I", data)[0]

    @classmethod
    def from_tables(cls, tables, gamma=1.0, order="rgb"):
        """A colour correction that maps each channel through a 256-entry
        table: one table for every channel, or one per channel in `order`
        (3 or 4 rows)."""
        P.check_order(order)
        tables = np.asarray(tables)
        if tables.shape == (256,):
            tables = np.tile(tables, (4, 1))
        if tables.ndim != 2 or tables.shape[0] not in (3, 4) or tables.shape[1] != 256:
            raise ValueError(f"tables must have shape (256,), (3, 256) or (4, 256), not {tables.shape}")
        if tables.min() < 0 or tables.max() > 255:
            raise ValueError("table entries must lie in 0..255")
        rows = [np.asarray(t, np.uint8) for t in tables]
        if len(rows) == 3:
            rows.append(np.arange(256, dtype=np.uint8))
        if order == "rgb":
            rows[0], rows[2] = rows[2], rows[0]
        block = struct.pack("<I", 0) + b"".join(r.tobytes() for r in rows) + bytes(26)
        return cls(block + struct.pack("<d", float(gamma)))

    @property
    def name(self):
        return KIND_NAMES.get(self.kind, str(self.kind))

    def tables(self, order="rgb"):
        """The four 256-entry tables of a correction, rows in `order` (the
        fourth row maps the fourth byte)."""
        self._require((0, 1), "tables")
        rows = np.frombuffer(self.data, np.uint8, 1024, _TABLES).reshape(4, 256).copy()
        if order == "rgb":
            rows[[0, 2]] = rows[[2, 0]]
        return rows

    @property
    def gamma(self):
        self._require((0, 1), "a gamma")
        return struct.unpack_from("<d", self.data, _GAMMA)[0]

    def points(self, order="rgb"):
        """Measured levels and their targets of a colour correction:
        {"black": (measured, target), "white": ..., and "middle" for three
        points}."""
        self._require((0,), "points")
        kind = struct.unpack_from("<H", self.data, _POINTS)[0]

        def pixel(offset):
            values = list(self.data[_POINTS + offset:_POINTS + offset + 4])
            if order == "rgb":
                values[0], values[2] = values[2], values[0]
            return tuple(values)

        result = {"black": (pixel(2), pixel(6)), "white": (pixel(18), pixel(22))}
        if kind == 7:
            result["middle"] = (pixel(10), pixel(14))
        return result

    def color(self, order="rgb"):
        """The colour of a colorize, fill or fill-outside."""
        self._require((2, 3, 4), "a colour")
        values = list(self.data[_LAYER_VALUE:_LAYER_VALUE + 4])
        if order == "rgb":
            values[0], values[2] = values[2], values[0]
        return tuple(values)

    @property
    def passes(self):
        self._require((5,), "a pass count")
        return struct.unpack_from("<i", self.data, _LAYER_VALUE)[0]

    @property
    def range_count(self):
        """Colour ranges of the layer the processing searches for."""
        self._require((1, 2, 3, 4, 5), "colour ranges")
        offset = _COLOR_BLOCK if self.kind == 1 else _LAYER_RANGES
        return struct.unpack_from("<i", self.data, offset)[0]

    def _require(self, kinds, what):
        if self.kind not in kinds:
            raise ValueError(f"a processing of kind {self.name} holds no {what}")

    def __bytes__(self):
        return self.data

    def __eq__(self, other):
        return isinstance(other, Processing) and other.data == self.data

    def __hash__(self):
        return hash(self.data)

    def __repr__(self):
        return f"Processing({self.name}, {len(self.data)} bytes)"


class _Call:
    """One library call's progress callback: reports to the caller's
    function, cancels when it returns False (or 0) or raises, and keeps the
    exception to raise it once the library has returned. Ctrl-C during the
    call cancels it at the next row and is raised as KeyboardInterrupt."""

    def __init__(self, progress):
        self.progress = progress
        self.error = None
        self.interrupted = False

    def interrupt(self, _signal, _frame):
        self.interrupted = True

    def report(self, fraction):
        if self.interrupted:
            return 0
        try:
            if self.progress is not None:
                answer = self.progress(fraction)
                if answer is not None and not answer:
                    return 0
            return 1
        except BaseException as error:  # noqa: B036 - KeyboardInterrupt cancels too
            self.error = error
            return 0


class Engine:
    """Colour correction of numpy pictures.

    Pictures are uint8 arrays of shape (H, W, 3) or (H, W, 4), in RGB(A)
    order unless `order="bgr"`, of any strides. Each operation returns a new
    array, or writes `out=` (which may be the image itself) and returns it.
    A fourth channel is kept as it is unless `alpha="process"`, which hands
    it to the library as a fourth byte. `area=` confines the work to a
    rectangle (left, top, right, bottom; right and bottom exclusive) or to the
    pixels of an (H, W) boolean mask. `progress=` is called with the fraction
    done after each row; returning False cancels the call with
    CancelledError. Ctrl-C cancels too.

    The engine remembers the last processing of each operation kind, which
    `repeat`, `last_processing`, `save_last_processing` and
    `load_last_processing` use.

    `threads` (1..64) lets one call work on bands of a picture's rows in
    that many threads, with the same results, where the library can.
    """

    def __init__(self, threads=1):
        self._closed = False
        # The library's engine starts with one; only this object sets it.
        self._threads = 1
        if N.HAS_ENGINES:
            self._handle = N.lib.TTRCreateEngine()
            if not self._handle:
                raise MemoryError("the library could not create an engine")
            self._lock = threading.Lock()
        else:
            self._handle = None
            self._lock = _PROCESS_LOCK
        if threads != 1:
            self.threads = threads

    @property
    def threads(self):
        """Threads one call may use for the rows of a picture."""
        self._check_open()
        return self._threads

    @threads.setter
    def threads(self, count):
        count = P.field_int(count, "threads")

        def steps():
            self._check_open()
            if not N.HAS_WORKER_THREADS or self._handle is None:
                if count != 1:
                    raise ValueError("this library runs every call on the caller's thread alone")
                return
            check(N.lib.TTREngineSetWorkerThreads(self._handle, count), "setting the worker threads")
            self._threads = count

        self._locked(steps)

    @property
    def reentrant(self):
        """True when this engine has state of its own, so that calls on other
        engines run beside its calls."""
        return self._lock is not _PROCESS_LOCK

    def close(self):
        """Frees the library's engine once no call runs on it; later calls
        fail."""

        def steps():
            self._closed = True
            handle, self._handle = self._handle, None
            if handle:
                N.lib.TTRFreeEngine(handle)

        self._locked(steps)

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle and N.lib is not None:
            N.lib.TTRFreeEngine(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- Calling the library ---------------------------------------------

    def _check_open(self):
        if self._closed:
            raise RuntimeError("the engine is closed")

    def _function(self, name):
        self._check_open()
        if self._handle is None:
            function = getattr(N.lib, "TTR" + name)
            return function
        function = getattr(N.lib, "TTREngine" + name)
        handle = self._handle
        return lambda *args: function(handle, *args)

    def _progress_args(self, call):
        if self._handle is None:
            return [N.PROGRESS(call.report)]
        return [N.ENGINE_PROGRESS(lambda _user, fraction: call.report(fraction)), None]

    def _no_progress(self):
        return [N.PROGRESS()] if self._handle is None else [N.ENGINE_PROGRESS(), None]

    def _locked(self, steps):
        """Runs `steps()` holding the engine's lock. The library must not be
        called from its own callbacks."""
        if getattr(_inside_call, "active", False):
            raise RuntimeError("tintora cannot be called from a progress or region callback")
        with self._lock:
            _inside_call.active = True
            try:
                return steps()
            finally:
                _inside_call.active = False

    def _measure_by(self, measurement):
        """Sets the engine's point measurement; a library without the
        setting (or the classic exports) measures by pixel only."""
        if N.HAS_POINT_MEASUREMENT:
            check(self._function("SetPointMeasurement")(ctypes.byref(measurement)),
                  "setting the point measurement")
        elif measurement.Method != POINT_METHODS["pixel"]:
            raise ValueError("this library measures points by pixel only: pass points='pixel'")

    def _run(self, what, name, args, progress):
        """Calls an export that takes a progress callback; raises for any
        status but 0."""
        call = _Call(progress)
        function = self._function(name)
        progress_args = self._progress_args(call)
        with _interrupts_cancel(call):
            status = function(*args, *progress_args)
        if call.error is not None:
            raise call.error
        if call.interrupted:
            raise KeyboardInterrupt
        check(status, what)

    # ---- Records ---------------------------------------------------------

    @staticmethod
    def _analysis(record, fields, order, measured_pixels, keep, factor=1):
        """Fills the analysis fields of a record; returns the curve setting.
        With a factor above 1 the areas are those of a picture reduced by it:
        every block a rectangle touches."""
        unknown = set(fields) - set(ANALYSIS_DEFAULTS)
        if unknown:
            raise TypeError(f"unknown analysis field(s): {', '.join(sorted(unknown))}")
        f = dict(ANALYSIS_DEFAULTS, **fields)
        areas = [_reference_area(entry) for entry in f["areas"]]
        array = (N.TReferenceArea * max(len(areas), 1))()
        for k, (kind, (left, top, right, bottom)) in enumerate(areas):
            a = array[k]
            a.Left, a.Top = max(left, 0) // factor, max(top, 0) // factor
            a.Right = (max(right, 0) + factor - 1) // factor
            a.Bottom = (max(bottom, 0) + factor - 1) // factor
            a.Kind = kind
        keep.append(array)
        kinds = {kind for kind, _ in areas}
        record.AutoDetect = 1 if f["auto_detect"] else 0
        record.Areas = array if areas else None
        record.AreaCount = len(areas)
        record.WhiteMode = _mode(f["white_mode"], AREA_KINDS["white"] in kinds, measured_pixels, "white_mode")
        record.BlackMode = _mode(f["black_mode"], AREA_KINDS["black"] in kinds, measured_pixels, "black_mode")
        record.WhiteTarget = P.pixel_bytes(f["white_target"], order, "white_target")
        record.BlackTarget = P.pixel_bytes(f["black_target"], order, "black_target")
        record.WhiteTargetMode = P.field_int(f["white_target_mode"], "white_target_mode")
        record.BlackTargetMode = P.field_int(f["black_target_mode"], "black_target_mode")
        record.MidTarget = P.pixel_bytes(f["mid_target"], order, "mid_target")
        record.MidTargetMode = P.field_int(f["mid_target_mode"], "mid_target_mode")
        record.Gamma = float(f["gamma"])
        return _curve_setting(f["curve"], f["curve_param"])

    @staticmethod
    def _samples(samples, transfer, keep):
        if isinstance(samples, Sample) or (
                isinstance(samples, (tuple, list)) and len(samples) == 4
                and all(isinstance(v, (int, np.integer)) for v in samples)):
            samples = [samples]
        samples = [s if isinstance(s, Sample) else Sample(s) for s in samples]
        if not samples:
            raise ValueError("at least one sample is needed")
        array = (N.TSampleArea * len(samples))()
        for k, sample in enumerate(samples):
            record = array[k]
            if sample.image is None:
                info = transfer.source_info()
            else:
                P.check_picture(sample.image, "sample image")
                copy = P.to_library(sample.image, transfer.order, transfer.channels, "sample image")
                keep.append(copy)
                info = P.image_info(copy)
            record.Image = info
            rect = sample.rect
            if sample.mask is not None:
                region = P.MaskRegion(sample.mask, info.Width, info.Height, "sample mask")
                keep.append(region)
                record.Region = ctypes.pointer(region.region)
                if rect is None:
                    rect = region.bounds
            record.Left, record.Top, record.Right, record.Bottom = rect
            record.Tolerance = sample.tolerance
        keep.append(array)
        return array, len(samples)

    # ---- The automatic correction ------------------------------------------

    def correct(self, image, *, out=None, order="rgb", alpha="keep", area=None, progress=None,
                full_size=False, **fields):
        """The automatic colour correction. Keyword arguments are the
        analysis fields in snake case (auto_detect, areas, white_mode,
        black_mode, white_target, black_target, white_target_mode,
        black_target_mode, mid_target, mid_target_mode, gamma), the tone
        curve (curve, curve_param) and the point measurement (points,
        clip); `areas` is a list of (kind, rectangle) with kind "white",
        "black", "gray" or "color" (or 0..3). Defaults are
        ANALYSIS_DEFAULTS. `points` is "balanced" (the default: per
        channel, isolated pixels ignored, a channel clipped by a cast kept
        from over-exposing the others), "channels" or "pixel" (the N-th
        extreme unclipped pixel, the library's classic measurement);
        `clip` is the percent of each channel's pixels left beyond the
        black and white points, one value or (low, high). With "pixel" a
        picture of 500000 pixels or more is measured on a copy reduced by
        block averaging, and the correction built there is stored and
        repeated on the picture itself, unless `full_size` is true.

        A uint16 picture is measured on its 8-bit copy (the high bytes) and
        the correction's tables are interpolated at every 16-bit sample, as
        the tool corrects 16-bit files; the result is uint16 (no `out=` or
        `area=`)."""
        if isinstance(image, np.ndarray) and image.dtype == np.uint16:
            return self._correct_wide(image, order, alpha, out, area, progress, full_size, fields)
        P.check_picture(image)
        by_pixel = _point_measurement(fields).Method == POINT_METHODS["pixel"]
        factor = 1 if full_size or not by_pixel else _measure_factor(image)
        return self._correction(0, image, None, out, order, alpha, area, progress, fields, factor)

    def _correct_wide(self, image, order, alpha, out, area, progress, full_size, fields):
        if out is not None or area is not None:
            raise ValueError("a uint16 picture is corrected into a new array over its whole area "
                             "(no out= or area=)")
        self.correct((image >> 8).astype(np.uint8), order=order, alpha=alpha, progress=progress,
                     full_size=full_size, **fields)
        return self._apply_wide(self.last_processing(0), image, order, alpha)

    @staticmethod
    def _apply_wide(processing, image, order, alpha):
        """A stored colour correction carried to a uint16 picture."""
        if processing.kind != 0:
            raise ValueError(f"a uint16 picture takes a colour correction only, not a {processing.name}; "
                             "give its 8-bit copy instead")
        P.check_order(order)
        if image.ndim != 3 or image.shape[2] not in (3, 4) or image.shape[0] < 1 or image.shape[1] < 1:
            raise ValueError(f"image must have shape (H, W, 3) or (H, W, 4), not {image.shape}")
        processed = 3 if image.shape[2] == 4 and alpha == "keep" else image.shape[2]
        if alpha not in ("keep", "process"):
            raise ValueError(f"alpha must be 'keep' or 'process', not {alpha!r}")
        # Rows in the picture's own channel order ("bgr" tables are the library's).
        tables = processing.tables(order="rgb" if order == "rgb" else "bgr")
        return W.apply(image, tables, processing.gamma, processed)

    def layer_correct(self, image, samples, *, out=None, order="rgb", alpha="keep", area=None,
                      progress=None, **fields):
        """The automatic correction, built from the whole picture, applied to
        the pixels coloured like the samples (rectangles or Sample)."""
        return self._correction(1, image, samples, out, order, alpha, area, progress, fields, 1)

    def _correction(self, kind, image, samples, out, order, alpha, area, progress, fields, factor):
        t = P.Transfer(image, out, order, alpha)
        h, w = image.shape[:2]
        keep = []
        what = "the colour correction" if kind == 0 else "the layer correction"
        p = N.TCorrectionParams()
        p.Size = N.RECORD_SIZES[N.TCorrectionParams]
        if factor > 1:
            # Measured (and stored) on the reduced copy, repeated on the
            # picture.
            small = _reduced(t.source, factor)
            keep.append(small)
            p.Image = P.image_info(small)
            p.DestBits = p.Image.Bits
            curve = self._analysis(p, fields, order, small.shape[0] * small.shape[1], keep, factor)
            r = N.TRepeatParams()
            r.Size = N.RECORD_SIZES[N.TRepeatParams]
            r.Image = t.source_info()
            r.DestBits = t.dest_bits()
            r.Area = P.clip_area(area, w, h, keep)
        else:
            p.Image = t.source_info()
            p.DestBits = t.dest_bits()
            curve = self._analysis(p, fields, order, h * w, keep)
            if samples is not None:
                p.Samples, p.SampleCount = self._samples(samples, t, keep)
            p.Area = P.clip_area(area, w, h, keep)

        measurement = _point_measurement(fields)

        def steps():
            self._function("SetCurve")(ctypes.byref(curve))
            self._measure_by(measurement)
            if factor > 1:
                check(self._function("DoImageOperation")(kind, ctypes.byref(p), *self._no_progress()),
                      what)
                self._run(what, "DoRepeatedImageOperation", [kind, ctypes.byref(r)], progress)
            else:
                self._run(what, "DoImageOperation", [kind, ctypes.byref(p)], progress)

        self._locked(steps)
        return t.finish()

    def preview(self, image, analysis_image, *, samples=None, out=None, order="rgb", alpha="keep",
                **fields):
        """The correction built from `analysis_image` (for instance a reduced
        copy) applied to `image`; with samples, only to the pixels coloured
        like them. Nothing is stored for repeating."""
        t = P.Transfer(image, out, order, alpha)
        P.check_picture(analysis_image, "analysis_image")
        analysis = P.to_library(analysis_image, order, t.channels, "analysis_image")
        keep = []
        p = N.TPreviewParams()
        p.Size = N.RECORD_SIZES[N.TPreviewParams]
        p.AnalysisImage = P.image_info(analysis)
        p.Image = t.source_info()
        p.DestBits = t.dest_bits()
        curve = self._analysis(p, fields, order, analysis.shape[0] * analysis.shape[1], keep)
        kind = 0
        if samples is not None:
            kind = 1
            p.Samples, p.SampleCount = self._samples(samples, t, keep)

        measurement = _point_measurement(fields)

        def steps():
            self._function("SetCurve")(ctypes.byref(curve))
            self._measure_by(measurement)
            check(self._function("DoImageOperationPreview")(kind, ctypes.byref(p)), "the preview")

        self._locked(steps)
        return t.finish()

    # ---- Layer transformations and the JPEG filter -------------------------

    def colorize(self, image, samples, color, **options):
        """Tints the pixels coloured like the samples with `color`, keeping
        each pixel's brightest byte."""
        return self._layer(2, "the colorize", image, samples, color, **options)

    def fill(self, image, samples, color, **options):
        """Fills the pixels coloured like the samples with `color`."""
        return self._layer(3, "the fill", image, samples, color, **options)

    def fill_outside(self, image, samples, color, **options):
        """Fills every pixel not coloured like the samples with `color`."""
        return self._layer(4, "the fill outside", image, samples, color, **options)

    def jpeg_filter(self, image, samples, passes=1, **options):
        """Turns small specks coloured like the samples gray, `passes` times."""
        return self._layer(5, "the JPEG filter", image, samples, P.field_int(passes, "passes"), **options)

    def _layer(self, kind, what, image, samples, value, *, out=None, order="rgb", alpha="keep",
                    area=None, progress=None):
        t = P.Transfer(image, out, order, alpha)
        keep = []
        p = N.TLayerOperationParams()
        p.Size = N.RECORD_SIZES[N.TLayerOperationParams]
        p.Image = t.source_info()
        p.DestBits = t.dest_bits()
        p.Samples, p.SampleCount = self._samples(samples, t, keep)
        p.Area = P.clip_area(area, image.shape[1], image.shape[0], keep)
        if kind == 5:
            p.Value.Passes = value
        else:
            p.Value.Color = P.pixel_bytes(value, order)
        self._locked(lambda: self._run(what, "DoImageOperation", [kind, ctypes.byref(p)], progress))
        return t.finish()

    # ---- Extraction --------------------------------------------------------

    def mean_color(self, image, rect=None, *, order="rgb", alpha="keep"):
        """Mean colour of a rectangle (or the whole picture), in `order`."""
        info, channels, keep = self._measured(image, order, alpha)
        p = N.TAreaColorParams()
        p.Size = N.RECORD_SIZES[N.TAreaColorParams]
        p.Image = info
        r = None if rect is None else P.make_rect(rect)
        p.Rect = None if r is None else ctypes.pointer(r)
        self._locked(lambda: check(self._function("ExtractImageColor")(ctypes.byref(p)),
                                   "the mean colour"))
        return P.colour_tuple(p.Result, order, channels)

    def areas_mean_color(self, image, rects, *, order="rgb", alpha="keep"):
        """Mean colour of several rectangles taken together (the library's
        colour reference areas), in `order`; 0 in every byte for none."""
        info, channels, keep = self._measured(image, order, alpha)
        rects = list(rects)
        array = (N.TReferenceArea * max(len(rects), 1))()
        for k, rect in enumerate(rects):
            a = array[k]
            a.Left, a.Top, a.Right, a.Bottom = P.rect_values(rect)
            a.Kind = AREA_KINDS["color"]
        p = N.TAreasColorParams()
        p.Size = N.RECORD_SIZES[N.TAreasColorParams]
        p.Image = info
        p.Areas = array if rects else None
        p.AreaCount = len(rects)
        self._locked(lambda: check(self._function("ExtractImageRegionsColor")(ctypes.byref(p)),
                                   "the mean colour of the areas"))
        return P.colour_tuple(p.Result, order, channels)

    def reference_pixel(self, image, *, white=True, mode=1, rect=None, order="rgb", alpha="keep"):
        """The white (or black) reference pixel of a rectangle or the whole
        picture by pick mode 1..4: 1 the extreme pixel, 2 the extreme pixel
        avoiding clipped ones, 3 the mean colour, 4 the opposite extreme
        avoiding clipping."""
        info, channels, keep = self._measured(image, order, alpha)
        p = N.TReferencePixelParams()
        p.Size = N.RECORD_SIZES[N.TReferencePixelParams]
        p.Image = info
        r = None if rect is None else P.make_rect(rect)
        p.Rect = None if r is None else ctypes.pointer(r)
        p.Mode = P.field_int(mode, "pick mode")
        p.White = 1 if white else 0
        self._locked(lambda: check(
            self._function("DoImageOperation")(6, ctypes.byref(p), *self._no_progress()),
            "the reference pixel"))
        return P.colour_tuple(p.Result, order, channels)

    @staticmethod
    def _measured(image, order, alpha):
        P.check_picture(image)
        P.check_order(order)
        channels = P.library_channels(image, alpha)
        copy = P.to_library(image, order, channels)
        return P.image_info(copy), channels, [copy]

    # ---- Tone curves -------------------------------------------------------

    def tone_curve(self, middle, black=(0, 0), white=(255, 255), *, curve="bezier", curve_param=0.5):
        """The library's tone curve through three (input, output) points as a
        256-entry uint8 array, with 0 <= black input < middle input < white
        input <= 255. The curve is drawn by correcting a gray ramp with
        one-pixel reference areas; nothing is stored for repeating."""
        points = [tuple(int(v) for v in p) for p in (black, middle, white)]
        for x, y in points:
            if not (0 <= x <= 255 and 0 <= y <= 255):
                raise ValueError(f"curve points lie in 0..255: {points}")
        if not points[0][0] < points[1][0] < points[2][0]:
            raise ValueError(f"curve inputs must rise from black to middle to white: {points}")
        ramp = np.repeat(np.arange(256, dtype=np.uint8)[None, :, None], 3, axis=2)
        (bx, by), (mx, my), (wx, wy) = points
        return self.preview(ramp, ramp, order="bgr", auto_detect=False,
                            areas=[("black", (bx, 0, bx + 1, 1)), ("white", (wx, 0, wx + 1, 1)),
                                   ("color", (mx, 0, mx + 1, 1))],
                            white_mode=1, black_mode=1, white_target=wy, black_target=by,
                            white_target_mode=1, black_target_mode=1, mid_target=my,
                            mid_target_mode=1, curve=curve, curve_param=curve_param)[0, :, 0].copy()

    def apply_tables(self, image, tables, gamma=1.0, **options):
        """Maps each channel of the picture through a 256-entry table (one
        for all channels, or one per channel in `order`), then the gamma
        step. This replaces the stored colour correction."""
        order = options.get("order", "rgb")
        processing = Processing.from_tables(tables, gamma, order)
        return self.apply(processing, image, **options)

    # ---- Stored processings and presets ------------------------------------

    def available(self, kind):
        """True when a processing of the kind is stored."""
        number = _kind_number(kind)
        return self._locked(lambda: self._function("IsRepeatedOperationAvailable")(number)) != 0

    def repeat(self, kind, image, *, out=None, order="rgb", alpha="keep", area=None, progress=None,
               _restoring=None):
        """Runs the stored processing of the kind on another picture. A
        uint16 picture takes a stored colour correction at 16 bits (see
        correct), into a new array."""
        if isinstance(image, np.ndarray) and image.dtype == np.uint16:
            if out is not None or area is not None:
                raise ValueError("a uint16 picture is corrected into a new array over its whole area "
                                 "(no out= or area=)")
            processing = Processing(_restoring) if _restoring is not None else self.last_processing(kind)
            return self._apply_wide(processing, image, order, alpha)
        number = Processing(_restoring).kind if _restoring is not None else _kind_number(kind)
        t = P.Transfer(image, out, order, alpha)
        keep = []
        p = N.TRepeatParams()
        p.Size = N.RECORD_SIZES[N.TRepeatParams]
        p.Image = t.source_info()
        p.DestBits = t.dest_bits()
        p.Area = P.clip_area(area, image.shape[1], image.shape[0], keep)
        what = f"repeating the {KIND_NAMES.get(number, str(number)).replace('_', ' ')}"

        def steps():
            if _restoring is not None:
                self._restore(_restoring)
            self._run(what, "DoRepeatedImageOperation", [number, ctypes.byref(p)], progress)

        self._locked(steps)
        return t.finish()

    def last_processing(self, kind):
        """The stored processing of the kind; NothingStoredError when there
        is none."""
        number = _kind_number(kind)
        return self._locked(lambda: self._fetch(number))

    def _fetch(self, number):
        get = self._function("GetLastProcessing")
        size = get(number, None, 0)
        if size <= 0:
            raise _nothing_stored(number)
        buffer = ctypes.create_string_buffer(size)
        if get(number, buffer, size) != size:
            raise _nothing_stored(number)
        return Processing(buffer.raw)

    def restore(self, processing):
        """Puts a processing (a Processing or its bytes) in place of the
        stored one of its kind."""
        self._locked(lambda: self._restore(bytes(processing)))

    def _restore(self, data):
        if len(data) > P.INT32_MAX:
            raise ValueError(f"a processing block of {len(data)} bytes is beyond the library's limit of "
                             f"{P.INT32_MAX} bytes")
        kind = ctypes.c_uint32(0)
        accepted = self._function("SetLastProcessing")(ctypes.byref(kind), data, len(data))
        # A block taken gives a positive count (for blocks with colour ranges
        # the count leaves the ranges out); 0 is a refusal.
        if accepted <= 0:
            raise BadArgumentError(1, f"the processing block of kind {kind.value} was refused")
        return kind.value

    def apply(self, processing, image, **options):
        """Restores a processing and runs it on a picture (in one turn on
        the engine)."""
        return self.repeat(None, image, _restoring=bytes(processing), **options)

    def save_last_processing(self, path, kind):
        """Writes the stored processing of the kind to a preset file."""
        number = _kind_number(kind)
        name = _file_name(path)
        self._locked(lambda: check(self._function("SaveLastProcessing")(name, number),
                                   f"saving {os.fsdecode(name)!r}"))

    def load_last_processing(self, path):
        """Reads a preset file into the stored processing of its kind and
        returns that processing."""
        name = _file_name(path)

        def steps():
            kind = ctypes.c_uint32(0)
            check(self._function("LoadLastProcessing")(name, ctypes.byref(kind)),
                  f"loading {os.fsdecode(name)!r}")
            return self._fetch(kind.value)

        return self._locked(steps)

    def set_preset_file(self, path):
        """Loads a preset file for apply_preset (kept apart from the stored
        processings)."""
        name = _file_name(path)
        self._locked(lambda: check(self._function("SetPresetFile")(name),
                                   f"loading the preset {os.fsdecode(name)!r}"))

    def apply_preset(self, image, *, out=None, order="rgb"):
        """Runs the loaded preset on the picture's colour channels, through
        the library's packed 24-bit bitmap; a fourth channel is kept."""
        P.check_picture(image)
        P.check_order(order)
        P.check_rows(image, 3)
        out = P.check_out(out, image)
        h, w = image.shape[:2]
        stride = (w * 24 + 31) // 32 * 4
        if stride > P.INT32_MAX:
            raise ValueError(f"the preset's bitmap rows of {stride} bytes (a picture {w} pixels wide) are "
                             f"beyond the library's limit of {P.INT32_MAX} bytes")
        # The image size field is optional for uncompressed rows (the
        # library does not read it): 0 where it would not fit.
        size = stride * h if stride * h <= P.UINT32_MAX else 0
        header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, size, 0, 0, 0, 0)
        bitmap = np.zeros(len(header) + stride * h, np.uint8)
        bitmap[:len(header)] = np.frombuffer(header, np.uint8)
        rows = bitmap[len(header):].reshape(h, stride)[::-1, :w * 3].reshape(h, w, 3)
        rows[...] = P.to_library(image[..., :3], order, 3)
        self._locked(lambda: check(self._function("ApplyPresetCorrection")(bitmap.ctypes.data),
                                   "the preset"))
        P.from_library(rows, image, out, order)
        return out


@contextlib.contextmanager
def _interrupts_cancel(call):
    """While the library runs, SIGINT only marks the call as interrupted:
    a KeyboardInterrupt raised inside a callback would be lost in ctypes.
    Python's own handler is taken back afterwards; a handler the program
    installed itself is left alone, as are calls outside the main thread."""
    replace = (threading.current_thread() is threading.main_thread()
               and signal.getsignal(signal.SIGINT) is signal.default_int_handler)
    if replace:
        signal.signal(signal.SIGINT, call.interrupt)
    try:
        yield
    finally:
        if replace:
            signal.signal(signal.SIGINT, signal.default_int_handler)


def _file_name(path):
    """A path as the library's zero-terminated name: one with a NUL byte
    would name a shorter file."""
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError(f"the file name {os.fsdecode(name)!r} has an embedded null byte")
    return name


def _reference_area(entry):
    try:
        kind, rect = entry
    except (TypeError, ValueError):
        raise ValueError(f"a reference area is (kind, rectangle), not {entry!r}") from None
    if isinstance(kind, str):
        if kind not in AREA_KINDS:
            raise ValueError(f"unknown reference area kind {kind!r}; one of {sorted(AREA_KINDS)}")
        kind = AREA_KINDS[kind]
    return P.field_int(kind, "reference area kind"), P.rect_values(rect, "reference area")


def _point_measurement(fields):
    """The TPointMeasurement of the fields' points and clip."""
    method = fields.get("points", ANALYSIS_DEFAULTS["points"])
    if method is None:
        method = "balanced" if N.HAS_POINT_MEASUREMENT else "pixel"
    if method not in POINT_METHODS:
        raise ValueError(f"points must be one of {sorted(POINT_METHODS)}, not {method!r}")
    clip = fields.get("clip", ANALYSIS_DEFAULTS["clip"])
    low, high = (clip, clip) if isinstance(clip, (int, float)) else tuple(clip)
    for share in (low, high):
        if not 0.0 <= float(share) <= 50.0:
            raise ValueError(f"clip takes percentages in 0..50, not {share!r}")
    return N.TPointMeasurement(POINT_METHODS[method], float(low), float(high))


def _mode(mode, has_area, pixels, what):
    """A pick mode or search depth; None chooses it as the tool does."""
    if mode is not None:
        return P.field_int(mode, what)
    if has_area:
        return 2
    if pixels >= 100 * _PIXELS_PER_DEPTH:
        return 4
    if pixels >= 50 * _PIXELS_PER_DEPTH:
        return 3
    return 2


def _measure_factor(image):
    """1 for a picture measured as it is, otherwise the block size of its
    reduced copy."""
    pixels = image.shape[0] * image.shape[1]
    factor = 1
    while pixels // ((factor + 1) * (factor + 1)) >= _MEASURE_PIXELS:
        factor += 1
    return factor


def _reduced(pixels, factor):
    """Block averages of factor x factor pixels (smaller blocks at the right
    and bottom edges), rounded half up."""
    h, w, c = pixels.shape
    height, width = -(-h // factor), -(-w // factor)
    rows = np.zeros((height, w, c), np.uint32)
    for k in range(factor):
        part = pixels[k::factor]
        rows[:part.shape[0]] += part
    sums = np.zeros((height, width, c), np.uint32)
    for k in range(factor):
        part = rows[:, k::factor]
        sums[:, :part.shape[1]] += part
    block_rows = np.minimum(factor, h - np.arange(height) * factor)
    block_columns = np.minimum(factor, w - np.arange(width) * factor)
    counts = (block_rows[:, None] * block_columns[None, :])[..., None].astype(np.uint32)
    return ((sums + counts // 2) // counts).astype(np.uint8)


def _nothing_stored(kind):
    return NothingStoredError(4, f"the last {KIND_NAMES[kind].replace('_', ' ')}")
