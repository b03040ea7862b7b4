#include <utility>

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

Status Apply(const TImageInfo &image, void *destBits, const TOwnedLayer &mask,
             const TCorrectionTables &tables, double gamma, TProgressCallback progress) {
    return ApplyCorrection(ApplyRequestFor(image, destBits, mask.Layer, tables, gamma), progress);
}

}  // namespace

Status DoLayerCorrection(const TCorrectionParams &params, TProgressCallback progress) {
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.Image, params));
    platform::BlockPtr<TColorRange> ranges;
    TOwnedLayer mask;
    Status status = SearchImage(params.Image, params.Area, params.Samples, params.SampleCount, ranges, mask);
    if (status == Status::Ok)
        status = Apply(params.Image, params.DestBits, mask, tables, params.Gamma, progress);
    if (status != Status::Ok) return status;
    // The stored points record is left as it is: this operation fills none.
    TRepeatLayerCorrection &repeat = LayerCorrectionRepeat();
    repeat.Clear();
    repeat.Ranges.Take(std::move(ranges), params.SampleCount);
    repeat.Tables = tables;
    repeat.Gamma = params.Gamma;
    repeat.Available = -1;
    return Status::Ok;
}

Status PreviewLayerCorrection(const TPreviewParams &params) {
    // An analysed image without a buffer leaves the tables the identity and
    // is not refused: only the processed image is searched and written.
    if (!ValidGeometry(params.Image) || !ValidGeometry(params.AnalysisImage)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.AnalysisImage, params));
    // The preview searches the processed image as a whole; its Area is not read.
    platform::BlockPtr<TColorRange> ranges;
    TOwnedLayer mask;
    const Status status =
        SearchImage(params.Image, nullptr, params.Samples, params.SampleCount, ranges, mask);
    if (status != Status::Ok) return status;
    return Apply(params.Image, params.DestBits, mask, tables, params.Gamma, nullptr);
}

Status DoRepeatedLayerCorrection(const TRepeatLayerCorrection &repeat, const TRepeatParams &params,
                                 TProgressCallback progress) {
    if (repeat.Available == 0) return Status::NothingStored;
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    TOwnedLayer mask;
    const Status status =
        SearchImage(params.Image, params.Area, repeat.Ranges.Ranges, repeat.Ranges.RangeCount, mask);
    if (status != Status::Ok) return status;
    return Apply(params.Image, params.DestBits, mask, repeat.Tables, repeat.Gamma, progress);
}

}  // namespace tintora
