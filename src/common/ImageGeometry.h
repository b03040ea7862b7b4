// Row addressing, geometry checks and rectangle clipping shared by every
// unit that touches pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tintora.h"

namespace tintora {

// Byte offset of row y (0 = top row of the picture) from the buffer start:
// bottom-up for Orientation 0, top-down for 1, and every row at the start
// for any other value. Formed in 64 bits so a large stride cannot wrap.
inline std::ptrdiff_t RowOffset(int32_t height, int32_t rowStride, int32_t orientation, int32_t y) {
    switch (orientation) {
        case 0:
            return static_cast<std::ptrdiff_t>((static_cast<int64_t>(height) - 1 - y) * rowStride);
        case 1:
            return static_cast<std::ptrdiff_t>(static_cast<int64_t>(y) * rowStride);
        default:
            return 0;
    }
}

// Bytes from row y to row y + 1 of the picture (downwards for Orientation
// 0), or 0 where there is no next row or every row is the one stored row:
// what a row loop asks the memory for while it works on row y, as the
// processor's own prefetchers do not follow rows that run downwards.
inline std::ptrdiff_t NextRowDistance(int32_t height, int32_t rowStride, int32_t orientation, int32_t y) {
    if (y + 1 >= height) return 0;
    switch (orientation) {
        case 0:
            return -static_cast<std::ptrdiff_t>(rowStride);
        case 1:
            return static_cast<std::ptrdiff_t>(rowStride);
        default:
            return 0;
    }
}

inline const uint8_t *RowAt(const TImageInfo &info, int32_t y) {
    return static_cast<const uint8_t *>(info.Bits) +
           RowOffset(info.Height, info.RowStride, info.Orientation, y);
}

// Layer rows hold one bit per pixel, pixel x in bit 7 - x mod 8 of byte
// x div 8 (the first pixel in the top bit).
inline uint8_t LayerBitMask(int32_t x) {
    return static_cast<uint8_t>(0x80u >> (x & 7));
}

inline bool LayerBit(const uint8_t *row, int32_t x) {
    return (row[x >> 3] & LayerBitMask(x)) != 0;
}

// The geometry every processed or measured image must have: 3 or 4 bytes per
// pixel and at least one pixel in each direction.
inline bool ValidGeometry(int32_t width, int32_t height, int32_t bytesPerPixel) {
    return (bytesPerPixel == 3 || bytesPerPixel == 4) && width >= 1 && height >= 1 &&
           static_cast<int64_t>(width) * bytesPerPixel <= INT32_MAX;
}

inline bool ValidGeometry(const TImageInfo &info) {
    return ValidGeometry(info.Width, info.Height, info.BytesPerPixel);
}

// An image the engine can read: that geometry and a buffer.
inline bool ReadableImage(const TImageInfo &info) {
    return info.Bits != nullptr && ValidGeometry(info);
}

// A rectangle clipped to 0..width x 0..height. Every coordinate of the
// result lies within those bounds, an empty result's too (Right == Left or
// Bottom == Top), so loops and offsets formed from it stay within the
// image for any int32 rectangle.
inline TRect ClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                      int32_t height) {
    const auto clamp = [](int32_t v, int32_t low, int32_t high) {
        return v < low ? low : v > high ? high : v;
    };
    const int32_t w = width < 0 ? 0 : width;
    const int32_t h = height < 0 ? 0 : height;
    const int32_t l = clamp(left, 0, w);
    const int32_t t = clamp(top, 0, h);
    return TRect{l, t, clamp(right, l, w), clamp(bottom, t, h)};
}

// nullptr stands for the whole image.
inline TRect ClipRect(const TRect *rect, int32_t width, int32_t height) {
    if (rect == nullptr) return TRect{0, 0, width < 0 ? 0 : width, height < 0 ? 0 : height};
    return ClipRect(rect->Left, rect->Top, rect->Right, rect->Bottom, width, height);
}

inline TRect ClipRect(const TClipArea *area, int32_t width, int32_t height) {
    if (area == nullptr) return ClipRect(static_cast<const TRect *>(nullptr), width, height);
    return ClipRect(area->Left, area->Top, area->Right, area->Bottom, width, height);
}

inline bool EmptyRect(const TRect &r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// The number of pixels of a clipped rectangle, in 64 bits: for coordinates
// in 0..2^31 - 1 it cannot overflow.
inline int64_t RectPixels(const TRect &r) {
    if (EmptyRect(r)) return 0;
    return static_cast<int64_t>(r.Right - r.Left) * (r.Bottom - r.Top);
}

// Whether rows are stored one after another; for any other Orientation every
// row starts at Bits, so all rows hold the same pixels.
inline bool RowsStored(int32_t orientation) {
    return orientation == 0 || orientation == 1;
}

// Whether no two rows share a byte: rows stored one after another, at least
// a row's bytes apart whichever way the stride points. A RowStride of 0 or
// shorter than a row makes neighbouring rows overlap, and then a row's
// result depends on the rows written before it: such rows are done one
// after another, in picture order, never in bands at once.
inline bool RowsApart(int32_t width, int32_t bytesPerPixel, int32_t rowStride, int32_t orientation) {
    const int64_t stride = rowStride < 0 ? -int64_t{rowStride} : int64_t{rowStride};
    return RowsStored(orientation) && stride >= static_cast<int64_t>(width) * bytesPerPixel;
}

// The byte offset of pixel x in its row, in the address width.
inline std::ptrdiff_t PixelOffset(int32_t x, int32_t bytesPerPixel) {
    return static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
}

// Byte offset of a rectangle's first pixel within its row. Rows of an image
// whose Orientation is neither 0 nor 1 all start at Bits, and there the
// rectangle's pixels are read from the row start without a Left offset;
// clipping keeps Right - Left within Width, so such a read stays inside the
// first row.
inline std::ptrdiff_t LeftOffset(int32_t orientation, int32_t left, int32_t bytesPerPixel) {
    return RowsStored(orientation) ? PixelOffset(left, bytesPerPixel) : 0;
}

// The first pixel of the (clipped) rectangle in row y.
inline const uint8_t *RectRowAt(const TImageInfo &info, const TRect &r, int32_t y) {
    return RowAt(info, y) + LeftOffset(info.Orientation, r.Left, info.BytesPerPixel);
}

}  // namespace tintora
