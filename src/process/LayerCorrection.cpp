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

TCorrectionTables BuildTables(const TAnalysisParams &analysis, const TEngine &engine) {
    TCorrectionTables tables = IdentityTables();
    TCorrectionPoints points{};
    // The result is not consulted: a dropped middle point still leaves
    // complete tables, and a missing buffer is refused by the search.
    BuildCorrection(analysis, engine.Curve, &tables, &points, engine.Threads, engine.Measurement);
    return tables;
}

Status Apply(const TImageInfo &image, void *destBits, const TOwnedLayer &mask,
             const TCorrectionTables &tables, double gamma, const TProgress &progress, int32_t threads) {
    return ApplyCorrection(ApplyRequestFor(image, destBits, mask.Layer, tables, gamma), progress, threads);
}

}  // namespace

Status DoLayerCorrection(TEngine &engine, const TCorrectionParams &params, const TProgress &progress) {
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.Image, params), engine);
    platform::BlockPtr<TColorRange> ranges;
    TOwnedLayer mask;
    Status status = SearchImage(params.Image, params.Area, params.Samples, params.SampleCount, ranges, mask,
                                engine.Threads);
    if (status == Status::Ok)
        status = Apply(params.Image, params.DestBits, mask, tables, params.Gamma, progress, engine.Threads);
    if (status != Status::Ok) return status;
    // The stored points record is left as it is: this operation fills none.
    TRepeatLayerCorrection &repeat = engine.Repeats.LayerCorrection();
    repeat.Clear();
    repeat.Ranges.Take(std::move(ranges), params.SampleCount);
    repeat.Tables = tables;
    repeat.Gamma = params.Gamma;
    repeat.Available = -1;
    return Status::Ok;
}

Status PreviewLayerCorrection(const TEngine &engine, const TPreviewParams &params) {
    // An analysed image without a buffer leaves the tables the identity and
    // is not refused: only the processed image is searched and written.
    if (!ValidGeometry(params.Image) || !ValidGeometry(params.AnalysisImage)) return Status::BadArgument;
    const TCorrectionTables tables = BuildTables(AnalysisOf(params.AnalysisImage, params), engine);
    // The preview searches the processed image as a whole; its Area is not read.
    platform::BlockPtr<TColorRange> ranges;
    TOwnedLayer mask;
    const Status status =
        SearchImage(params.Image, nullptr, params.Samples, params.SampleCount, ranges, mask, engine.Threads);
    if (status != Status::Ok) return status;
    return Apply(params.Image, params.DestBits, mask, tables, params.Gamma, nullptr, engine.Threads);
}

Status DoRepeatedLayerCorrection(const TRepeatLayerCorrection &repeat, const TRepeatParams &params,
                                 const TProgress &progress, int32_t threads) {
    if (repeat.Available == 0) return Status::NothingStored;
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    TOwnedLayer mask;
    const Status status =
        SearchImage(params.Image, params.Area, repeat.Ranges.Ranges, repeat.Ranges.RangeCount, mask, threads);
    if (status != Status::Ok) return status;
    return Apply(params.Image, params.DestBits, mask, repeat.Tables, repeat.Gamma, progress, threads);
}

}  // namespace tintora
