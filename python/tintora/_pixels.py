"""numpy pictures as the library's image records.

The library reads and writes pixels in blue, green, red (and fourth byte)
order. A BGR(A) picture whose pixels are packed (channel step 1, pixel step
the channel count) is handed over where it lies, whatever its row step; any
other picture is copied into a packed BGR(A) work buffer first, and the result
copied back in the caller's order.
"""

import ctypes

import numpy as np

from . import _native as N

ORDERS = ("rgb", "bgr")
ALPHA_MODES = ("keep", "process")


def check_order(order):
    if order not in ORDERS:
        raise ValueError(f"order must be one of {ORDERS}, not {order!r}")


INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1


def field_int(value, what, low=INT32_MIN, high=INT32_MAX):
    """An integer for a 32-bit field of the library, which ctypes would
    otherwise cut to its low 32 bits without a word."""
    number = int(value)
    if not low <= number <= high:
        raise OverflowError(f"{what} {number} does not fit the library's 32-bit field ({low}..{high})")
    return number


def check_picture(image, name="image"):
    if not isinstance(image, np.ndarray):
        raise TypeError(f"{name} must be a numpy array, not {type(image).__name__}")
    if image.dtype != np.uint8:
        raise TypeError(f"{name} must have dtype uint8, not {image.dtype}")
    if image.ndim != 3 or image.shape[2] not in (3, 4):
        raise ValueError(f"{name} must have shape (H, W, 3) or (H, W, 4), not {image.shape}")
    if image.shape[0] < 1 or image.shape[1] < 1:
        raise ValueError(f"{name} has no pixels: shape {image.shape}")
    for dimension, size, unit in (("height", image.shape[0], "rows"), ("width", image.shape[1], "pixels")):
        if size > INT32_MAX:
            raise ValueError(f"{name} {dimension} {size} is beyond the library's limit of {INT32_MAX} {unit}")


def check_rows(image, channels, name="image"):
    """Refuses a picture whose rows, as the library sees them (`channels`
    bytes a pixel), do not fit its 32-bit row length."""
    row = image.shape[1] * channels
    if row > INT32_MAX:
        raise ValueError(f"{name} rows of {row} bytes ({image.shape[1]} pixels of {channels} bytes) are "
                         f"beyond the library's limit of {INT32_MAX} bytes")


def library_channels(image, alpha, name="image"):
    """Bytes per pixel the library sees: the fourth channel is set aside
    unless alpha is "process"."""
    if alpha not in ALPHA_MODES:
        raise ValueError(f"alpha must be one of {ALPHA_MODES}, not {alpha!r}")
    channels = 4 if image.shape[2] == 4 and alpha == "process" else 3
    check_rows(image, channels, name)
    return channels


def _direct(image, order, channels):
    """True when the library can work on the array's own memory: its row
    step, taken either way, fits the 32-bit RowStride (a step of -2^31
    does not: it is handed over as 2^31)."""
    h, w, c = image.shape
    rows, pixels, bytes_ = image.strides
    return (order == "bgr" and c == channels and bytes_ == 1 and pixels == c
            and (rows >= w * c or rows <= -w * c or h == 1) and abs(rows) <= INT32_MAX)


def image_info(array):
    """The record of a packed BGR(A) array (rows may run either way)."""
    h, w, c = array.shape
    rows = array.strides[0] if h > 1 else w * c
    for what, value in (("height", h), ("width", w), ("row length", w * c), ("row step", abs(rows))):
        if value > INT32_MAX:
            raise ValueError(f"the picture's {what} {value} is beyond the library's limit of {INT32_MAX}")
    info = N.TImageInfo()
    info.Width = w
    info.Height = h
    info.BytesPerPixel = c
    base = array.ctypes.data
    if rows >= 0:
        info.RowStride = rows
        info.Orientation = 1
        info.Bits = base
    else:
        # Bottom-up: the stored first row is the picture's last.
        info.RowStride = -rows
        info.Orientation = 0
        info.Bits = base + (h - 1) * rows
    return info


def to_library(image, order, channels, name="image"):
    """A packed BGR(A) array with the picture, the caller's array when it can
    be used as it is."""
    check_rows(image, channels, name)
    if _direct(image, order, channels):
        return image
    work = np.empty(image.shape[:2] + (channels,), np.uint8)
    _copy_channels(work, image, order, channels)
    return work


def _copy_channels(to, source, order, channels):
    """In compiled code where the package has its helper and both arrays
    keep a pixel's bytes together; otherwise one channel at a time, which
    numpy does several times faster than a reversed slice of all three."""
    h, w = to.shape[:2]
    if (N.COPY_CHANNELS is not None and h and w and to.strides[2] == 1 and source.strides[2] == 1
            and to.shape[2] >= channels and source.shape[2] >= channels
            and max(abs(to.strides[1]), abs(source.strides[1])) < 2**31):
        N.COPY_CHANNELS(source.ctypes.data, source.strides[0], source.strides[1], to.ctypes.data,
                        to.strides[0], to.strides[1], w, h, channels, 1 if order == "rgb" else 0)
        return
    for c in range(3):
        to[..., c] = source[..., 2 - c if order == "rgb" else c]
    if channels == 4:
        to[..., 3] = source[..., 3]


def from_library(work, image, out, order):
    """Puts the library's result `work` into `out` in the caller's order;
    a fourth channel the library did not see is copied from `image`."""
    if work is out:
        return
    # The kept fourth channel first: `out` may share bytes with `image`, and
    # once the colours are written there the image's would be gone.
    if out.shape[2] == 4 and work.shape[2] == 3:
        out[..., 3] = image[..., 3]
    _copy_channels(out, work, order, work.shape[2])


def check_out(out, image):
    if out is None:
        return np.empty(image.shape, np.uint8)
    check_picture(out, "out")
    if out.shape != image.shape:
        raise ValueError(f"out has shape {out.shape}, the image {image.shape}")
    if not out.flags.writeable:
        raise ValueError("out is not writeable")
    return out


class Transfer:
    """Source and destination buffers of one operation, and how the result
    reaches the caller's array. The destination always has the source's
    geometry; in-place work on a packed BGR(A) array stays in place."""

    def __init__(self, image, out, order, alpha):
        check_picture(image)
        check_order(order)
        self.image = image
        self.order = order
        self.channels = library_channels(image, alpha)
        self.out = check_out(out, image)
        self.source = to_library(image, order, self.channels)
        same_geometry = self.out.strides == self.source.strides
        if self.source is image and same_geometry and _direct(self.out, order, self.channels):
            in_place = self.out.ctypes.data == image.ctypes.data
            if in_place or not np.shares_memory(self.out, image):
                self.dest = self.out
                return
        if not self.source.flags.c_contiguous:
            self.source = np.ascontiguousarray(self.source)
        self.dest = np.empty(self.source.shape, np.uint8)

    def source_info(self):
        return image_info(self.source)

    def dest_bits(self):
        return image_info(self.dest).Bits

    def finish(self):
        from_library(self.dest, self.image, self.out, self.order)
        return self.out


def pixel_bytes(colour, order, what="colour"):
    """A colour given in the caller's order (a level, or 3 or 4 values) as
    the library's 4 bytes; a missing fourth value is 255."""
    if isinstance(colour, (int, np.integer)):
        values = [int(colour)] * 4
    else:
        values = [int(v) for v in colour]
        if len(values) not in (3, 4):
            raise ValueError(f"{what} must be a level or 3 or 4 values, not {colour!r}")
        if order == "rgb":
            values[0], values[2] = values[2], values[0]
        if len(values) == 3:
            values.append(255)
    for v in values:
        if not 0 <= v <= 255:
            raise ValueError(f"{what} values must lie in 0..255: {colour!r}")
    result = N.TPixelBytes()
    for k, v in enumerate(values):
        result.Bytes[k] = v
    return result


def colour_tuple(pixel, order, channels):
    """The library's pixel bytes as a tuple in the caller's order."""
    values = [pixel.Bytes[k] for k in range(channels)]
    if order == "rgb":
        values[0], values[2] = values[2], values[0]
    return tuple(values)


def rect_values(rect, what="rectangle"):
    try:
        left, top, right, bottom = (int(v) for v in rect)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be (left, top, right, bottom), not {rect!r}") from None
    for v in (left, top, right, bottom):
        field_int(v, f"a coordinate of the {what} {rect!r}:")
    return left, top, right, bottom


def make_rect(rect):
    r = N.TRect()
    r.Left, r.Top, r.Right, r.Bottom = rect_values(rect)
    return r


class MaskRegion:
    """A boolean mask as the library's region: a membership test, in C where
    the package was installed with it."""

    def __init__(self, mask, width, height, what="mask"):
        mask = np.asarray(mask)
        if mask.dtype != np.bool_:
            raise TypeError(f"{what} must be a boolean array, not {mask.dtype}")
        if mask.shape != (height, width):
            raise ValueError(f"{what} has shape {mask.shape}, the picture ({height}, {width})")
        self.bits = np.ascontiguousarray(mask).view(np.uint8)
        if N.MASK_CONTAINS is not None:
            self.context = N.TMaskContext(self.bits.ctypes.data, width, width, height)
            self.region = N.TRegion(N.MASK_CONTAINS, ctypes.cast(ctypes.pointer(self.context), ctypes.c_void_p))
        else:
            bits = self.bits.tobytes()

            def contains(_context, x, y):
                if 0 <= x < width and 0 <= y < height:
                    return bits[y * width + x]
                return 0

            self.callback = N.CONTAINS(contains)
            self.region = N.TRegion(self.callback, None)
        rows = np.flatnonzero(mask.any(axis=1))
        columns = np.flatnonzero(mask.any(axis=0))
        if rows.size == 0:
            self.bounds = (0, 0, 0, 0)
        else:
            self.bounds = (int(columns[0]), int(rows[0]), int(columns[-1]) + 1, int(rows[-1]) + 1)


def clip_area(area, width, height, keep):
    """An Area given as a rectangle or a boolean mask as a TClipArea pointer
    (None for the whole picture). Objects the library reads through it are
    added to `keep`."""
    if area is None:
        return None
    record = N.TClipArea()
    if isinstance(area, np.ndarray) and area.ndim == 2:
        region = MaskRegion(area, width, height, "area")
        keep.append(region)
        record.Left, record.Top, record.Right, record.Bottom = region.bounds
        record.Region = ctypes.pointer(region.region)
    else:
        record.Left, record.Top, record.Right, record.Bottom = rect_values(area, "area")
    keep.append(record)
    return ctypes.pointer(record)
