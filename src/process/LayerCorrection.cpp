#include "analysis/CorrectionBuilding.h"
#include "apply/TableApplication.h"
#include "common/ImageGeometry.h"
#include "layers/LayerUnit.h"
#include "layers/SearchUnit.h"
#include "process/DriverRequests.h"
#include "process/ProcessUnit.h"

namespace tintora {

namespace {

TCorrectionTables BuildTables(const TAnalysisParams &analysis) {
    TCorrectionTables tables = IdentityTables();
    TCorrectionPoints points{};
    // The result is not consulted: a dropped middle point still leaves
    // complete tables, and a missing buffer is refused by the search.
    BuildCorrection(analysis, &tables, &points);
    return tables;
}

Status Apply(const TImageInfo &image, void *destBits, const TLayerBitmap &mask,
             const TCorrectionTables &tables, double gamma, TProgressCallback progress) {
    return ApplyCorrection(ApplyRequestFor(image, destBits, mask, tables, gamma), progress);
}

}  // namespace

Status DoLayerCorrection(const TCorrectionParams &params, TProgressCallback progress) {
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.Image, params));
    TColorRange *ranges = nullptr;
    TLayerBitmap mask{};
    Status status = SearchImage(params.Image, params.Area, params.Samples, params.SampleCount, ranges, mask);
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
    Status status = SearchImage(params.Image, nullptr, params.Samples, params.SampleCount, ranges, mask);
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
    Status status = SearchImage(params.Image, params.Area, nullptr, repeat.Ranges.RangeCount, ranges, mask);
    if (status == Status::Ok) {
        status = Apply(params.Image, params.DestBits, mask, repeat.Tables, repeat.Gamma, progress);
        FreeLayer(mask);
    }
    return status;
}

}  // namespace tintora
