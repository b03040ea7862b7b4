#include "layers/LayerUnit.h"

#include <cstring>

#include "common/ImageGeometry.h"
#include "layers/MathProcs.h"
#include "platform/Platform.h"

namespace tintora {

namespace {

inline uint8_t *LayerRow(const TLayerBitmap &layer, int32_t y) {
    return layer.Bits + static_cast<std::ptrdiff_t>(y) * layer.RowBytes;
}

inline void SetBit(uint8_t *row, int32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }
inline void ClearBit(uint8_t *row, int32_t x) {
    row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
}

// Sets or clears the pixels left..right-1 of one row, whole bytes at a time
// where the span covers them.
void MarkSpan(uint8_t *row, int32_t left, int32_t right, bool setBits) {
    int32_t x = left;
    while (x < right && (x & 7) != 0) {
        setBits ? SetBit(row, x) : ClearBit(row, x);
        ++x;
    }
    const int32_t wholeEnd = right & ~7;
    if (x < wholeEnd) {
        std::memset(row + (x >> 3), setBits ? 0xFF : 0x00, static_cast<size_t>((wholeEnd - x) >> 3));
        x = wholeEnd;
    }
    for (; x < right; ++x) setBits ? SetBit(row, x) : ClearBit(row, x);
}

}  // namespace

bool AllocLayer(int32_t width, int32_t height, TLayerBitmap &layer) {
    layer.Width = width;
    layer.Height = height;
    layer.RowBytes = DibRowBytes(width, 1);
    layer.Bits = nullptr;
    if (width <= 0 || height <= 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(height) * static_cast<uint64_t>(layer.RowBytes);
    layer.Bits = static_cast<uint8_t *>(platform::AllocBlock(bytes, true));
    return layer.Bits != nullptr;
}

void FreeLayer(TLayerBitmap &layer) {
    if (layer.Bits == nullptr) return;
    platform::FreeBlock(layer.Bits);
    layer.Bits = nullptr;
}

void MarkLayer(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, bool setBits) {
    if (layer.Bits == nullptr) return;
    const TRect r = ClipRect(rect, layer.Width, layer.Height);
    if (EmptyRect(r)) return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t *row = LayerRow(layer, y);
        if (region == nullptr) {
            MarkSpan(row, r.Left, r.Right, setBits);
            continue;
        }
        for (int32_t x = r.Left; x < r.Right; ++x) {
            if (!platform::RegionContains(region, x, y)) continue;
            setBits ? SetBit(row, x) : ClearBit(row, x);
        }
    }
}

void ThinLayer(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, uint8_t width) {
    if (layer.Bits == nullptr) return;
    const TRect r = ClipRect(rect, layer.Width, layer.Height);
    if (EmptyRect(r)) return;
    const int32_t span = static_cast<int32_t>(width) + 1;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t *row = LayerRow(layer, y);
        int32_t x = r.Left;
        while (x < r.Right) {
            if (!LayerBit(row, x)) {
                ++x;
                continue;
            }
            // Find the first clear pixel of the window (pixels past the layer
            // count as clear). Every window starting at or before it contains
            // it too, so the scan may resume right behind it.
            int32_t k = 1;
            while (k < span && x + k < layer.Width && LayerBit(row, x + k)) ++k;
            if (k < span) {
                x += k + 1;
                continue;
            }
            if (region != nullptr && !platform::RegionContains(region, x, y)) {
                ++x;
                continue;
            }
            // The cleared window makes the next `width` windows fail at once.
            for (int32_t i = 0; i < span; ++i) ClearBit(row, x + i);
            x += span;
        }
    }
}

}  // namespace tintora
