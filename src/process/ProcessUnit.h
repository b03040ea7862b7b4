// The operation drivers: each one copies the host's record into the engine's
// records, runs analysis, search and application, and on success stores what
// it used in the engine's repeat object of its kind.
#pragma once

#include <cstdint>

#include "common/Progress.h"
#include "common/Status.h"
#include "process/Engine.h"
#include "repeat/RepeatUnit.h"
#include "tintora.h"

namespace tintora {

// Kind 0: automatic colour correction.
Status DoColorCorrection(TEngine &engine, const TCorrectionParams &params, const TProgress &progress);
Status PreviewColorCorrection(const TEngine &engine, const TPreviewParams &params);
Status DoRepeatedColorCorrection(const TRepeatColorCorrection &repeat, const TRepeatParams &params,
                                 const TProgress &progress, int32_t threads = 1);

// Kind 1: colour correction confined to a colour layer.
Status DoLayerCorrection(TEngine &engine, const TCorrectionParams &params, const TProgress &progress);
Status PreviewLayerCorrection(const TEngine &engine, const TPreviewParams &params);
Status DoRepeatedLayerCorrection(const TRepeatLayerCorrection &repeat, const TRepeatParams &params,
                                 const TProgress &progress, int32_t threads = 1);

// Kinds 2..4 run the transformations tkColorize..tkFillOutside in order.
constexpr int32_t TransformKindOf(uint32_t kind) {
    return static_cast<int32_t>(kind) - ioLayerColorize + tkColorize;
}
static_assert(TransformKindOf(ioLayerFill) == tkFill && TransformKindOf(ioLayerFillOutside) == tkFillOutside);

Status DoLayerTransformation(TEngine &engine, const TLayerOperationParams &params, int32_t transformKind,
                             const TProgress &progress);
Status DoRepeatedLayerTransformation(const TRepeatLayerTransformation &repeat, const TRepeatParams &params,
                                     int32_t transformKind, const TProgress &progress, int32_t threads = 1);

// Kind 5: the JPEG filter.
Status DoLayerJpegFilter(TEngine &engine, const TLayerOperationParams &params, const TProgress &progress);
Status DoRepeatedLayerJpegFilter(const TRepeatLayerJpegFilter &repeat, const TRepeatParams &params,
                                 const TProgress &progress, int32_t threads = 1);

// Colour extraction and kind 6.
Status ExtractAreaColor(TAreaColorParams &params);
Status ExtractAreasColor(TAreasColorParams &params);
Status DoReferencePixel(TReferencePixelParams &params);

// Runs the repeat driver of an operation kind 0..5 with an object of that
// kind's class; 1 for any other kind. threads: as TEngine::Threads.
Status RunRepeatedOperation(uint32_t kind, const TRepeatBase &repeat, const TRepeatParams &params,
                            const TProgress &progress, int32_t threads = 1);

// Applies the engine's loaded preset in place to the host's packed 24-bit
// bitmap.
Status ApplyPresetCorrection(const TEngine &engine, TGlobalHandle bitmap);

}  // namespace tintora
