/*
 * Corrects the colours of a picture, either from a fresh analysis or from tables kept by an
 * earlier run. A full run measures the image, builds tables from it, applies them, and on success
 * leaves them in the engine so that a later repeat needs no analysis. The preview may measure one
 * image and write another, and it stores nothing.
 */
#include "analysis/CorrectionBuilding.h"
#include "apply/TableApplication.h"
#include "common/ImageGeometry.h"
#include "layers/LayerUnit.h"
#include "process/DriverRequests.h"
#include "process/ProcessUnit.h"

namespace tintora {

namespace {

bool Usable(const TImageInfo &image, const void *destBits) {
    return ReadableImage(image) && destBits != nullptr;
}

// Applies tables and gamma to the image, confined to the area when there is
// one.
Status ApplyWithin(const TImageInfo &image, void *destBits, const TClipArea *area,
                   const TCorrectionTables &tables, double gamma, const TProgress &progress,
                   int32_t threads) {
    // Without an area the layer keeps no bits, which the request takes as no mask, so the whole
    // image is corrected.
    TOwnedLayer mask;
    if (area != nullptr) {
        if (!AllocLayer(image.Width, image.Height, mask.Layer)) return Status::NoMemory;
        const TRect r = ClipRect(area, image.Width, image.Height);
        MarkLayer(mask.Layer, &r, area->Region, true);
    }
    return ApplyCorrection(ApplyRequestFor(image, destBits, mask.Layer, tables, gamma), progress, threads);
}

}  // namespace

Status DoColorCorrection(TEngine &engine, const TCorrectionParams &params, const TProgress &progress) {
    if (!Usable(params.Image, params.DestBits)) return Status::BadArgument;
    // The area is not passed to the analysis: it limits which pixels are corrected, not which are
    // measured.
    const TAnalysisParams analysis = AnalysisOf(params.Image, params);
    TCorrectionTables tables = IdentityTables();
    TCorrectionPoints points{};
    // A false result here means a middle point was dropped in some channel;
    // the tables are complete all the same and are applied.
    BuildCorrection(analysis, engine.Curve, &tables, &points, engine.Threads, engine.Measurement);
    const Status status = ApplyWithin(params.Image, params.DestBits, params.Area, tables, params.Gamma,
                                      progress, engine.Threads);
    // Returning before the store is touched keeps the previous correction repeatable when this one
    // fails.
    if (status != Status::Ok) return status;
    TRepeatColorCorrection &repeat = engine.Repeats.ColorCorrection();
    repeat.Tables = tables;
    repeat.Points = points;
    repeat.Gamma = params.Gamma;
    repeat.Available = -1;
    return Status::Ok;
}

Status PreviewColorCorrection(const TEngine &engine, const TPreviewParams &params) {
    // The analysed image must be readable as well: BuildCorrection refuses
    // it otherwise, with the same status.
    if (!Usable(params.Image, params.DestBits) || !ReadableImage(params.AnalysisImage))
        return Status::BadArgument;
    const TAnalysisParams analysis = AnalysisOf(params.AnalysisImage, params);
    TCorrectionTables tables = IdentityTables();
    TCorrectionPoints points{};
    if (!BuildCorrection(analysis, engine.Curve, &tables, &points, engine.Threads, engine.Measurement))
        return Status::BadArgument;
    // The empty layer means no mask: the preview corrects the whole image and does not read its
    // Area.
    const TOwnedLayer noMask;
    return ApplyCorrection(ApplyRequestFor(params.Image, params.DestBits, noMask.Layer, tables, params.Gamma),
                           nullptr, engine.Threads);
}

Status DoRepeatedColorCorrection(const TRepeatColorCorrection &repeat, const TRepeatParams &params,
                                 const TProgress &progress, int32_t threads) {
    // Tested before the image, so an empty store gives NothingStored even when the image is
    // unusable too.
    if (repeat.Available == 0) return Status::NothingStored;
    if (!Usable(params.Image, params.DestBits)) return Status::BadArgument;
    // The area comes from this call, while tables and gamma are the stored ones, so one correction
    // can be repeated on a different part of another image.
    return ApplyWithin(params.Image, params.DestBits, params.Area, repeat.Tables, repeat.Gamma, progress,
                       threads);
}

}  // namespace tintora
