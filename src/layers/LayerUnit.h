// 1-bit layers: one bit per image pixel, rows in picture order, most
// significant bit first.
#pragma once

#include <cstdint>

#include "common/ImageGeometry.h"
#include "tintora.h"

namespace tintora {

struct TLayerBitmap {
    int32_t Width;
    int32_t Height;
    int32_t RowBytes;  // (Width + 31) div 32 * 4
    uint8_t *Bits;     // nullptr: no mask
};

// Zero-filled layer from the global heap; false when no block was obtained
// (always for a layer without pixels).
bool AllocLayer(int32_t width, int32_t height, TLayerBitmap &layer);
void FreeLayer(TLayerBitmap &layer);

// Owns a layer: its block is freed when the owner goes.
struct TOwnedLayer {
    TOwnedLayer() = default;
    ~TOwnedLayer() { FreeLayer(Layer); }
    TOwnedLayer(const TOwnedLayer &) = delete;
    TOwnedLayer &operator=(const TOwnedLayer &) = delete;
    TLayerBitmap Layer{0, 0, 0, nullptr};
};

// Sets or clears the bits of the pixels of the rectangle (nullptr = whole
// layer, clipped to the layer) that lie in the region (nullptr = all).
void MarkLayer(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, bool setBits);

// Clears runs of width + 1 set pixels, scanning each row of the rectangle
// (clipped like MarkLayer's) left to right; only the first pixel of a window
// is tested against the region, and a window may reach beyond the rectangle.
void ThinLayer(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, uint8_t width);

// The pixel-by-pixel loop ThinLayer is checked against.
void ThinLayerReference(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, uint8_t width);

}  // namespace tintora
