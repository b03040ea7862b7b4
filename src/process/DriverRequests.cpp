#include "process/DriverRequests.h"

namespace tintora {

TCorrectionTables IdentityTables() {
    TCorrectionTables t;
    for (auto &table : t.Table)
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return t;
}

TApplyRequest ApplyRequestFor(const TImageInfo &image, void *destBits, const TLayerBitmap &mask,
                              const TCorrectionTables &tables, double gamma) {
    TApplyRequest r{};
    r.Size = 1072;
    r.Width = image.Width;
    r.Height = image.Height;
    r.RowStride = image.RowStride;
    r.Orientation = image.Orientation;
    r.BytesPerPixel = image.BytesPerPixel;
    r.SourceBits = image.Bits;
    r.DestBits = destBits;
    r.LayerBits = mask.Bits;
    r.LayerRowBytes = mask.Bits != nullptr ? mask.RowBytes : 0;
    r.Tables = tables;
    r.Gamma = gamma;
    return r;
}

TTransformRequest TransformRequestFor(const TImageInfo &image, void *destBits, const TLayerBitmap &mask,
                                      int32_t kind, TPixelBytes value) {
    return TTransformRequest{48,
                             image.Width,
                             image.Height,
                             image.RowStride,
                             image.Orientation,
                             image.BytesPerPixel,
                             image.Bits,
                             destBits,
                             mask.Bits,
                             mask.RowBytes,
                             kind,
                             value};
}

Status SearchImage(const TImageInfo &image, const TClipArea *area, const TSampleArea *samples, int32_t count,
                   TColorRange *&ranges, TLayerBitmap &mask, TColorCube *cube) {
    TSearchRequest request{48, image, area, samples, count, nullptr, 0};
    const Status status = FindColorLayer(request, ranges, nullptr, cube);
    mask = TLayerBitmap{image.Width, image.Height, request.LayerRowBytes, request.LayerBits};
    return status;
}

}  // namespace tintora
