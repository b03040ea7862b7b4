/*
 * Turns the host's image, mask and settings into the request records the engine's kernels take,
 * and runs the colour search for a layer. Both SearchImage forms go through Search, which hands
 * the resulting layer to the caller's mask; they differ in whether the ranges are made from
 * samples or supplied, and so in who owns them afterwards.
 */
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
    r.Size = kApplyRequestSize;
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
    // The values are matched to the fields by position, so their order here must follow the
    // declaration of TTransformRequest.
    return TTransformRequest{kTransformRequestSize,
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

namespace {

Status Search(const TImageInfo &image, const TClipArea *area, const TSampleArea *samples, int32_t count,
              TColorRange *&ranges, TOwnedLayer &mask, int32_t threads, TColorCube *cube) {
    TSearchRequest request{kSearchRequestSize, image, area, samples, count, nullptr, 0};
    const Status status = FindColorLayer(request, ranges, nullptr, cube, threads);
    // The layer held so far is released before its pointer is overwritten, or it would leak. The
    // mask takes over whatever the request holds after the search, whether or not the status is
    // Ok.
    FreeLayer(mask.Layer);
    mask.Layer = TLayerBitmap{image.Width, image.Height, request.LayerRowBytes, request.LayerBits};
    return status;
}

}  // namespace

Status SearchImage(const TImageInfo &image, const TClipArea *area, const TSampleArea *samples, int32_t count,
                   platform::BlockPtr<TColorRange> &made, TOwnedLayer &mask, int32_t threads,
                   TColorCube *cube) {
    TColorRange *ranges = nullptr;
    const Status status = Search(image, area, samples, count, ranges, mask, threads, cube);
    // Ownership passes before the status is returned, so ranges made by a search that then failed
    // are still freed by the caller's pointer.
    made.reset(ranges);
    return status;
}

Status SearchImage(const TImageInfo &image, const TClipArea *area, const TColorRange *stored, int32_t count,
                   TOwnedLayer &mask, int32_t threads, TColorCube *cube) {
    // A search given ranges reads them and makes none.
    auto *ranges = const_cast<TColorRange *>(stored);
    const Status status = Search(image, area, nullptr, count, ranges, mask, threads, cube);
    // Search takes the pointer by reference and may change it. Only a block other than the
    // caller's is freed here, so stored always stays with its owner.
    if (ranges != stored) platform::FreeBlock(ranges);
    return status;
}

}  // namespace tintora
