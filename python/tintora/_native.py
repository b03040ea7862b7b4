"""The C library as ctypes sees it: the records of tintora.h and the exports.

Records keep the header's fields and order with natural C alignment, as the
library is built for this platform. The library is looked up in this order:
the file named by TINTORA_LIBRARY, the copy installed inside this package,
then the system's search path (libtintora.so.1). Its exports are checked at
import against the list the library is built from (exports.txt).
"""

import ctypes
import ctypes.util
import os
import pathlib

from ._version import __version__

_LIBRARY_NAME = "libtintora.so.1"
_CLASSIC_COUNT = 15


def _export_list():
    """The export names in ordinal order: from the copy of exports.txt the
    installed package carries, or from the repository it is run from."""
    here = pathlib.Path(__file__).resolve().parent
    for path in (here / "_exports.txt", here.parents[1] / "src" / "interface" / "exports.txt"):
        if path.exists():
            lines = path.read_text(encoding="ascii").splitlines()
            return tuple(line.split()[1] for line in lines if line[:1].isdigit())
    raise ImportError(f"the list of the library's exports (exports.txt) is missing from {here}")


EXPORTS = _export_list()


class TPixelBytes(ctypes.Structure):
    _fields_ = [("Bytes", ctypes.c_uint8 * 4)]


class TRect(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int32), ("Top", ctypes.c_int32),
                ("Right", ctypes.c_int32), ("Bottom", ctypes.c_int32)]


# int32_t (*Contains)(void *Context, int32_t X, int32_t Y)
CONTAINS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32)


class TRegion(ctypes.Structure):
    _fields_ = [("Contains", CONTAINS), ("Context", ctypes.c_void_p)]


class TClipArea(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int32), ("Top", ctypes.c_int32),
                ("Right", ctypes.c_int32), ("Bottom", ctypes.c_int32),
                ("Region", ctypes.POINTER(TRegion))]


class TImageInfo(ctypes.Structure):
    _fields_ = [("Width", ctypes.c_int32), ("Height", ctypes.c_int32),
                ("RowStride", ctypes.c_int32), ("Orientation", ctypes.c_int32),
                ("BytesPerPixel", ctypes.c_int32), ("Bits", ctypes.c_void_p)]


class TSampleArea(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int32), ("Top", ctypes.c_int32),
                ("Right", ctypes.c_int32), ("Bottom", ctypes.c_int32),
                ("Region", ctypes.POINTER(TRegion)), ("Image", TImageInfo),
                ("Tolerance", ctypes.c_int32)]


class TReferenceArea(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int32), ("Top", ctypes.c_int32),
                ("Right", ctypes.c_int32), ("Bottom", ctypes.c_int32),
                ("Reserved1", ctypes.c_int32), ("Kind", ctypes.c_int32),
                ("Reserved2", ctypes.c_int32)]


_ANALYSIS_FIELDS = [
    ("AutoDetect", ctypes.c_int32),
    ("Areas", ctypes.POINTER(TReferenceArea)),
    ("AreaCount", ctypes.c_int32),
    ("WhiteMode", ctypes.c_int32),
    ("BlackMode", ctypes.c_int32),
    ("WhiteTarget", TPixelBytes),
    ("BlackTarget", TPixelBytes),
    ("WhiteTargetMode", ctypes.c_int32),
    ("BlackTargetMode", ctypes.c_int32),
    ("MidTarget", TPixelBytes),
    ("MidTargetMode", ctypes.c_int32),
]


class TCorrectionParams(ctypes.Structure):
    _fields_ = ([("Size", ctypes.c_uint32), ("Image", TImageInfo), ("DestBits", ctypes.c_void_p)]
                + _ANALYSIS_FIELDS
                + [("Samples", ctypes.POINTER(TSampleArea)), ("SampleCount", ctypes.c_int32),
                   ("Area", ctypes.POINTER(TClipArea)), ("Gamma", ctypes.c_double)])


class TPreviewParams(ctypes.Structure):
    _fields_ = ([("Size", ctypes.c_uint32), ("AnalysisImage", TImageInfo), ("Image", TImageInfo),
                 ("DestBits", ctypes.c_void_p)]
                + _ANALYSIS_FIELDS
                + [("Samples", ctypes.POINTER(TSampleArea)), ("SampleCount", ctypes.c_int32),
                   ("Area", ctypes.POINTER(TClipArea)), ("Gamma", ctypes.c_double)])


class TOperationValue(ctypes.Union):
    _fields_ = [("Color", TPixelBytes), ("Passes", ctypes.c_int32)]


class TLayerOperationParams(ctypes.Structure):
    _fields_ = [("Size", ctypes.c_uint32), ("Image", TImageInfo), ("DestBits", ctypes.c_void_p),
                ("Samples", ctypes.POINTER(TSampleArea)), ("SampleCount", ctypes.c_int32),
                ("Area", ctypes.POINTER(TClipArea)), ("Value", TOperationValue)]


class TReferencePixelParams(ctypes.Structure):
    _fields_ = [("Size", ctypes.c_uint32), ("Image", TImageInfo), ("Rect", ctypes.POINTER(TRect)),
                ("Mode", ctypes.c_int32), ("White", ctypes.c_int32), ("Result", TPixelBytes)]


class TRepeatParams(ctypes.Structure):
    _fields_ = [("Size", ctypes.c_uint32), ("Image", TImageInfo), ("DestBits", ctypes.c_void_p),
                ("Area", ctypes.POINTER(TClipArea))]


class TAreaColorParams(ctypes.Structure):
    _fields_ = [("Size", ctypes.c_uint32), ("Image", TImageInfo), ("Rect", ctypes.POINTER(TRect)),
                ("Result", TPixelBytes)]


class TAreasColorParams(ctypes.Structure):
    _fields_ = [("Size", ctypes.c_uint32), ("Image", TImageInfo),
                ("Areas", ctypes.POINTER(TReferenceArea)), ("AreaCount", ctypes.c_int32),
                ("Result", TPixelBytes)]


class TCurveSetting(ctypes.Structure):
    _fields_ = [("CurveType", ctypes.c_uint32), ("Param", ctypes.c_float)]


class TPointMeasurement(ctypes.Structure):
    _fields_ = [("Method", ctypes.c_int32), ("ClipLow", ctypes.c_float), ("ClipHigh", ctypes.c_float)]


# int32_t (*)(double Progress)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_double)

# Sizes the host writes into the Size field (those of 32-bit Windows; the
# library never reads them).
RECORD_SIZES = {
    TCorrectionParams: 96, TPreviewParams: 120, TLayerOperationParams: 48,
    TReferencePixelParams: 44, TRepeatParams: 36, TAreaColorParams: 36, TAreasColorParams: 40,
}

_P = ctypes.c_void_p
_I32 = ctypes.c_int32
_U32 = ctypes.c_uint32
_CLASSIC = {
    "TTRDoImageOperation": (_I32, [_U32, _P, PROGRESS]),
    "TTRDoRepeatedImageOperation": (_I32, [_U32, ctypes.POINTER(TRepeatParams), PROGRESS]),
    "TTRIsRepeatedOperationAvailable": (_I32, [_U32]),
    "TTRExtractImageColor": (_I32, [ctypes.POINTER(TAreaColorParams)]),
    "TTRSaveLastProcessing": (_I32, [ctypes.c_char_p, _U32]),
    "TTRLoadLastProcessing": (_I32, [ctypes.c_char_p, ctypes.POINTER(_U32)]),
    "TTRSetPresetFile": (_I32, [ctypes.c_char_p]),
    "TTRApplyPresetCorrection": (_I32, [_P]),
    "TTRExtractImageRegionsColor": (_I32, [ctypes.POINTER(TAreasColorParams)]),
    "TTRDoImageOperationPreview": (_I32, [_U32, ctypes.POINTER(TPreviewParams)]),
    "TTRGetLastProcessing": (_I32, [_U32, _P, _I32]),
    "TTRSetLastProcessing": (_I32, [ctypes.POINTER(_U32), _P, _I32]),
    "TTRSetCurve": (None, [ctypes.POINTER(TCurveSetting)]),
    "TTRGetCurve": (None, [ctypes.POINTER(TCurveSetting)]),
}


# int32_t (*)(void *User, double Progress), for the engine functions
ENGINE_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_double)

# Each engine function takes the engine first; where the classic function
# takes a progress callback it takes an engine callback and a user pointer.
_ENGINE_PROGRESS_TAKERS = ("TTRDoImageOperation", "TTRDoRepeatedImageOperation")


def library_path():
    """The file the library is loaded from (before it is loaded)."""
    named = os.environ.get("TINTORA_LIBRARY")
    if named:
        return named
    bundled = pathlib.Path(__file__).with_name("_lib") / _LIBRARY_NAME
    if bundled.exists():
        return str(bundled)
    return ctypes.util.find_library("tintora") or _LIBRARY_NAME


def _declare(lib, name, result, arguments):
    function = getattr(lib, name)
    function.restype = result
    function.argtypes = arguments


def _engine_names():
    return ["TTRCreateEngine", "TTRFreeEngine"] + ["TTREngine" + name[3:] for name in _CLASSIC]


def _check_exports(lib, version):
    """ImportError unless the library has what it must: every classic
    export; the engine functions together, where it has engines; and the
    whole list, where it reports this package's version. An older library
    may lack what came after it (the package then does without)."""
    present = {name for name in EXPORTS if hasattr(lib, name)}
    if version == __version__:
        needed = list(EXPORTS)
    else:
        needed = list(EXPORTS[:_CLASSIC_COUNT])
        if "TTRCreateEngine" in present:
            needed += _engine_names()
    missing = [name for name in needed if name not in present]
    if missing:
        described = f"version {version}" if version is not None else "no version query"
        raise ImportError(f"the library {LOADED_PATH} ({described}) lacks the exports {', '.join(missing)}; "
                          f"it is not a Tintora library this package can use")


def _load():
    global LOADED_PATH
    LOADED_PATH = library_path()
    lib = ctypes.CDLL(LOADED_PATH)
    global LIBRARY_VERSION
    LIBRARY_VERSION = None
    # Libraries before the version query lack it; their version is unknown.
    if hasattr(lib, "TTRGetLibraryVersion"):
        _declare(lib, "TTRGetLibraryVersion", ctypes.c_char_p, [])
        LIBRARY_VERSION = lib.TTRGetLibraryVersion().decode("ascii", "replace")
    _check_exports(lib, LIBRARY_VERSION)
    for name, (result, arguments) in _CLASSIC.items():
        _declare(lib, name, result, arguments)
    # TINTORA_CLASSIC_EXPORTS=1 keeps to the fifteen classic exports, as with
    # a library that has no engines.
    engines = hasattr(lib, "TTRCreateEngine") and not os.environ.get("TINTORA_CLASSIC_EXPORTS")
    if engines:
        _declare(lib, "TTRCreateEngine", _P, [])
        _declare(lib, "TTRFreeEngine", None, [_P])
        for name, (result, arguments) in _CLASSIC.items():
            if name in _ENGINE_PROGRESS_TAKERS:
                arguments = arguments[:-1] + [ENGINE_PROGRESS, _P]
            _declare(lib, "TTREngine" + name[3:], result, [_P] + arguments)
        if hasattr(lib, "TTREngineSetPointMeasurement"):
            _declare(lib, "TTREngineSetPointMeasurement", _I32, [_P, ctypes.POINTER(TPointMeasurement)])
            _declare(lib, "TTREngineGetPointMeasurement", _I32, [_P, ctypes.POINTER(TPointMeasurement)])
        if hasattr(lib, "TTREngineSetWorkerThreads"):
            _declare(lib, "TTREngineSetWorkerThreads", _I32, [_P, _I32])
            _declare(lib, "TTREngineGetWorkerThreads", _I32, [_P])
    return lib, engines


lib, HAS_ENGINES = _load()

if hasattr(lib, "TTRGetStatusText"):
    _declare(lib, "TTRGetStatusText", ctypes.c_char_p, [_I32])


def status_text(status):
    """The library's text of a status value; None from a library before the
    status texts."""
    if not hasattr(lib, "TTRGetStatusText"):
        return None
    return lib.TTRGetStatusText(status).decode("ascii", "replace")
HAS_WORKER_THREADS = HAS_ENGINES and hasattr(lib, "TTREngineSetWorkerThreads")
HAS_POINT_MEASUREMENT = HAS_ENGINES and hasattr(lib, "TTREngineSetPointMeasurement")


class TMaskContext(ctypes.Structure):
    _fields_ = [("Bits", ctypes.c_void_p), ("RowStride", ctypes.c_int64), ("Width", ctypes.c_int32),
                ("Height", ctypes.c_int32)]


def _load_helpers():
    """The installed region test of boolean masks and the channel copy, or
    None for both (run from the source tree, masks are asked through a
    Python callback and channels copied by numpy)."""
    path = pathlib.Path(__file__).with_name("_lib") / "libtintora_mask.so"
    if not path.exists():
        return None, None
    helpers = ctypes.CDLL(str(path))
    copy = getattr(helpers, "TintoraCopyChannels", None)
    if copy is not None:
        copy.restype = None
        copy.argtypes = [_P, ctypes.c_int64, _I32, _P, ctypes.c_int64, _I32, _I32, _I32, _I32, _I32]
    return ctypes.cast(helpers.TintoraMaskContains, CONTAINS), copy


MASK_CONTAINS, COPY_CHANNELS = _load_helpers()
