// Per-pixel recolouring of a layer: tint, fill, fill outside, gray at max.
#pragma once

#include <cstdint>

#include "common/Progress.h"
#include "common/RecordLayout.h"
#include "common/Status.h"
#include "tintora.h"

namespace tintora {

// The engine's own request record.
constexpr uint32_t kTransformRequestSize = 48;  // its size on 32-bit targets
struct TTransformRequest {
    uint32_t Size;
    int32_t Width;
    int32_t Height;
    int32_t RowStride;
    int32_t Orientation;
    int32_t BytesPerPixel;
    const void *SourceBits;
    void *DestBits;
    const uint8_t *LayerBits;  // required
    int32_t LayerRowBytes;
    int32_t Kind;  // tkColorize .. tkGrayMax
    TPixelBytes Value;
};

static_assert(sizeof(TTransformRequest) == OnTarget(kTransformRequestSize, 64));

// 1 for a missing request, buffer or mask (every kind needs the mask) or a
// geometry other than 3 or 4 bytes per pixel and at least one pixel; 3 when
// the progress callback cancels, with the rows up to that one written (with
// several threads: rows of every band, each row whole or untouched).
Status ApplyTransformation(const TTransformRequest *request, const TProgress &progress, int32_t threads = 1);

// The straightforward per-pixel loop the specialised kernels are checked against.
Status ApplyTransformationReference(const TTransformRequest *request, const TProgress &progress);

}  // namespace tintora
