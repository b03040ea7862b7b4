"""16-bit pictures: the library works on 8 bits, so a uint16 picture is
measured on its 8-bit copy (each sample's high byte) and the stored colour
correction is carried to every 16-bit sample, exactly as the tool does for
16-bit PNG and TIFF files.

A sample s lies r = s mod 257 steps past the level i = s // 257 (whose
16-bit value is 257 i) and becomes t[i] (257 - r) + t[i + 1] r. The gamma
step is its definition read at 16 bits: m the brightest processed sample
after the tables, f(m) = 65535 (m / 65535)^E (E = 1 / gamma rounded to
float32 above 1), or 65535 - 65535 (1 - m / 65535)^gamma below 1, gamma
taken as float32; each processed sample v becomes v f(m) / m in extended
precision, rounded half to even, at most 65535.
"""

import numpy as np


def gamma_is_off(gamma):
    return np.float32(gamma) == np.float32(1.0)


def gamma_gains(gamma):
    """The 65536 gains f(m) / m in extended precision (0 for m = 0)."""
    g = np.float32(gamma)
    exponent = np.longdouble(np.float32(np.float32(1.0) / g)) if g > 1 else np.longdouble(g)
    m = np.arange(65536, dtype=np.longdouble)
    t = m / np.longdouble(65535)
    if g >= 1:
        f = np.longdouble(65535) * np.power(t, exponent)
    else:
        f = np.longdouble(65535) - np.longdouble(65535) * np.power(np.longdouble(1) - t, np.longdouble(g))
    gains = np.zeros(65536, dtype=np.longdouble)
    gains[1:] = f[1:] / m[1:]
    return gains


def interpolate(table, samples):
    """A 256-entry table at 16-bit samples."""
    t = np.asarray(table, np.uint32)
    s = samples.astype(np.uint32)
    i, r = s // 257, s % 257
    upper = t[np.minimum(i + 1, 255)]
    return (t[i] * (257 - r) + upper * r).astype(np.uint16)


def apply(image, tables, gamma, processed):
    """The correction's tables (one per channel of the image, in its order)
    and gamma step on the first `processed` channels of a uint16 picture; the
    others are copied."""
    out = np.array(image, dtype=np.uint16, copy=True)
    for k in range(processed):
        out[..., k] = interpolate(tables[k], image[..., k])
    if not gamma_is_off(gamma):
        part = out[..., :processed]
        gains = gamma_gains(gamma)[part.max(axis=2)]
        scaled = np.rint(part.astype(np.longdouble) * gains[..., None])
        out[..., :processed] = np.minimum(scaled, 65535).astype(np.uint16)
    return out
