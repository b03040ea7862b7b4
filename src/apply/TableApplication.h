// Maps every pixel inside a layer (or every pixel) through one table per byte
// position, followed by the optional gamma step; pixels outside are copied.
#pragma once

#include <cstdint>

#include "common/Status.h"
#include "tintora.h"

namespace tintora {

// The engine's own request record (1072 bytes on 32-bit targets).
struct TApplyRequest {
    uint32_t Size;
    int32_t Width;
    int32_t Height;
    int32_t RowStride;
    int32_t Orientation;
    int32_t BytesPerPixel;
    const void *SourceBits;
    void *DestBits;
    const uint8_t *LayerBits;  // nullptr: every pixel is processed
    int32_t LayerRowBytes;
    TCorrectionTables Tables;
    double Gamma;  // exactly 1.0 (or not finite): no gamma step
};

Status ApplyCorrection(const TApplyRequest &request, TProgressCallback progress);

// The straightforward per-pixel loop the specialised kernels are checked against.
Status ApplyCorrectionReference(const TApplyRequest &request, TProgressCallback progress);

}  // namespace tintora
