"""Tintora colour correction for numpy pictures.

    import numpy as np, tintora
    corrected = tintora.correct(picture)               # (H, W, 3) uint8, RGB
    warm = tintora.correct(picture, gamma=1.2, areas=[("gray", (40, 30, 60, 50))])

The module-level functions run on one shared default Engine; a thread pool
that corrects several pictures at once gives each worker an Engine of its
own. Errors are TintoraError subclasses naming the library's status.
"""

import warnings as _warnings

from ._engine import ANALYSIS_DEFAULTS, CURVES, KINDS, Engine, Processing, Sample
from ._errors import (BadArgumentError, CancelledError, FileError, NoPresetError,
                      NothingStoredError, OutOfMemoryError, TintoraError)
from . import _native, _signatures
from ._version import __version__

# help() and editors see every keyword, also those a method passes on.
_signatures.spell_out(Engine, ANALYSIS_DEFAULTS)

_default = None


def default_engine():
    """The Engine the module-level functions use."""
    global _default
    if _default is None:
        _default = Engine()
    return _default


def _forward(name):
    def function(*args, **kwargs):
        return getattr(default_engine(), name)(*args, **kwargs)

    function.__name__ = name
    function.__qualname__ = name
    function.__doc__ = getattr(Engine, name).__doc__
    function.__signature__ = _signatures.without_self(getattr(Engine, name))
    return function


_OPERATIONS = ("correct", "layer_correct", "preview", "colorize", "fill", "fill_outside",
               "jpeg_filter", "mean_color", "areas_mean_color", "reference_pixel", "tone_curve",
               "apply_tables", "available", "repeat", "last_processing", "restore", "apply",
               "save_last_processing", "load_last_processing", "set_preset_file", "apply_preset")
for _name in _OPERATIONS:
    globals()[_name] = _forward(_name)
del _name


def library_path():
    """The library file this package loaded."""
    return _native.LOADED_PATH


def library_version():
    """The version the loaded library reports, or None for a library too old
    to tell."""
    return _native.LIBRARY_VERSION


if library_version() not in (None, __version__):
    _warnings.warn(f"tintora {__version__} loaded the library {library_path()} of version "
                   f"{library_version()}; its results and refusals are that version's", RuntimeWarning,
                   stacklevel=2)


__all__ = ["ANALYSIS_DEFAULTS", "CURVES", "KINDS", "Engine", "Processing", "Sample", "TintoraError",
           "BadArgumentError", "OutOfMemoryError", "CancelledError", "NothingStoredError",
           "FileError", "NoPresetError", "__version__", "default_engine", "library_path", "library_version",
           *_OPERATIONS]
