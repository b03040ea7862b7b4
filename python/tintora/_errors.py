"""The library's status values as exceptions."""

from . import _native


class TintoraError(Exception):
    """A call the library refused. `status` is the library's status value,
    `status_name` the library's text of it (None from a library too old to
    give one)."""

    def __init__(self, status, what):
        self.status = status
        self.status_name = _native.status_text(status)
        meaning = "" if self.status_name is None else f" ({self.status_name})"
        super().__init__(f"{what}: status {status}{meaning}")


class BadArgumentError(TintoraError, ValueError):
    """Status 1: bad argument or nothing to do."""


class OutOfMemoryError(TintoraError, MemoryError):
    """Status 2: memory was not available (the library also gives it for
    samples without pixels and pass counts below 1)."""


class CancelledError(TintoraError):
    """Status 3: the progress callback stopped the call."""


class NothingStoredError(TintoraError):
    """Status 4: no processing is stored for the kind."""


class FileError(TintoraError, OSError):
    """Statuses 5..7: a last-processing or preset file could not be written,
    read, or is not such a file."""


class NoPresetError(TintoraError):
    """Status 8: no preset is loaded."""


_CLASSES = {1: BadArgumentError, 2: OutOfMemoryError, 3: CancelledError, 4: NothingStoredError,
            5: FileError, 6: FileError, 7: FileError, 8: NoPresetError}


def check(status, what):
    """Raises the exception of a status other than 0."""
    if status != 0:
        raise _CLASSES.get(status, TintoraError)(status, what)
