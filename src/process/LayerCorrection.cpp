#include "analysis/CorrectionBuilding.h"
#include "apply/TableApplication.h"
#include "common/ImageGeometry.h"
#include "layers/LayerUnit.h"
#include "layers/SearchUnit.h"
#include "process/ProcessUnit.h"

namespace tintora {

namespace {

template <typename Record>
TAnalysisParams AnalysisOf(const TImageInfo &image, const Record &r) {
    return TAnalysisParams{72,           image.Width,       image.Height,      image.RowStride,
                           image.Orientation, image.Bits,   image.BytesPerPixel, r.AutoDetect,
                           r.Areas,      r.AreaCount,       r.WhiteMode,       r.BlackMode,
                           r.WhiteTarget, r.BlackTarget,    r.WhiteTargetMode, r.BlackTargetMode,
                           r.MidTarget,  r.MidTargetMode};
}

// Byte positions the image does not have keep identity tables, so what is
// stored never holds stale bytes.
TCorrectionTables IdentityTables() {
    TCorrectionTables t;
    for (auto &table : t.Table)
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return t;
}

TCorrectionTables BuildTables(const TAnalysisParams &analysis) {
    TCorrectionTables tables = IdentityTables();
    TCorrectionPoints points{};
    // The result is not consulted: a dropped middle point still leaves
    // complete tables, and a missing buffer is refused by the search.
    BuildCorrection(analysis, &tables, &points);
    return tables;
}

// Searches the image for the ranges (made from the samples when ranges is
// nil, and handed back) and gives the mask.
Status Search(const TImageInfo &image, const TClipArea *area, const TSampleArea *samples, int32_t count,
              TColorRange *&ranges, TLayerBitmap &mask) {
    TSearchRequest request{48, image, area, samples, count, nullptr, 0};
    const Status status = FindColorLayer(request, ranges, nullptr);
    mask = TLayerBitmap{image.Width, image.Height, request.LayerRowBytes, request.LayerBits};
    return status;
}

Status Apply(const TImageInfo &image, void *destBits, const TLayerBitmap &mask, const TCorrectionTables &tables,
             double gamma, TProgressCallback progress) {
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
    r.LayerRowBytes = mask.RowBytes;
    r.Tables = tables;
    r.Gamma = gamma;
    return ApplyCorrection(r, progress);
}

}  // namespace

Status DoLayerCorrection(const TCorrectionParams &params, TProgressCallback progress) {
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.Image, params));
    TColorRange *ranges = nullptr;
    TLayerBitmap mask{};
    Status status = Search(params.Image, params.Area, params.Samples, params.SampleCount, ranges, mask);
    if (status == Status::Ok) {
        status = Apply(params.Image, params.DestBits, mask, tables, params.Gamma, progress);
        FreeLayer(mask);
    }
    if (status != Status::Ok) {
        FreeRanges(ranges);
        return status;
    }
    // The stored points record is left as it is: this operation fills none.
    TRepeatLayerCorrection &repeat = LayerCorrectionRepeat();
    repeat.Clear();
    repeat.Ranges.Take(ranges, params.SampleCount);
    repeat.Tables = tables;
    repeat.Gamma = params.Gamma;
    repeat.Available = -1;
    return Status::Ok;
}

Status PreviewLayerCorrection(const TPreviewParams &params) {
    if (!ValidGeometry(params.Image) || !ValidGeometry(params.AnalysisImage)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.AnalysisImage, params));
    // The preview searches the processed image as a whole; its Area is not read.
    TColorRange *ranges = nullptr;
    TLayerBitmap mask{};
    Status status = Search(params.Image, nullptr, params.Samples, params.SampleCount, ranges, mask);
    if (status == Status::Ok) {
        status = Apply(params.Image, params.DestBits, mask, tables, params.Gamma, nullptr);
        FreeLayer(mask);
    }
    FreeRanges(ranges);
    return status;
}

Status DoRepeatedLayerCorrection(const TRepeatLayerCorrection &repeat, const TRepeatParams &params,
                                 TProgressCallback progress) {
    if (repeat.Available == 0) return Status::NothingStored;
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    TColorRange *ranges = repeat.Ranges.Ranges;
    TLayerBitmap mask{};
    Status status = Search(params.Image, params.Area, nullptr, repeat.Ranges.RangeCount, ranges, mask);
    if (status == Status::Ok) {
        status = Apply(params.Image, params.DestBits, mask, repeat.Tables, repeat.Gamma, progress);
        FreeLayer(mask);
    }
    return status;
}

}  // namespace tintora
