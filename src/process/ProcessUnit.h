// The operation drivers: each one copies the host's record into the engine's
// records, runs analysis, search and application, and on success stores what
// it used in the repeat object of its kind.
#pragma once

#include <cstdint>

#include "common/Status.h"
#include "repeat/RepeatUnit.h"
#include "tintora.h"

namespace tintora {

// Kind 0: automatic colour correction.
Status DoColorCorrection(const TCorrectionParams &params, TProgressCallback progress);
Status PreviewColorCorrection(const TPreviewParams &params);
Status DoRepeatedColorCorrection(const TRepeatColorCorrection &repeat, const TRepeatParams &params,
                                 TProgressCallback progress);

// Kind 1: colour correction confined to a colour layer.
Status DoLayerCorrection(const TCorrectionParams &params, TProgressCallback progress);
Status PreviewLayerCorrection(const TPreviewParams &params);
Status DoRepeatedLayerCorrection(const TRepeatLayerCorrection &repeat, const TRepeatParams &params,
                                 TProgressCallback progress);

// Kinds 2..4 run the transformations tkColorize..tkFillOutside in order.
constexpr int32_t TransformKindOf(uint32_t kind) {
    return static_cast<int32_t>(kind) - ioLayerColorize + tkColorize;
}
static_assert(TransformKindOf(ioLayerFill) == tkFill && TransformKindOf(ioLayerFillOutside) == tkFillOutside);

Status DoLayerTransformation(const TLayerOperationParams &params, int32_t transformKind,
                             TProgressCallback progress);
Status DoRepeatedLayerTransformation(const TRepeatLayerTransformation &repeat, const TRepeatParams &params,
                                     int32_t transformKind, TProgressCallback progress);

// Kind 5: the JPEG filter.
Status DoLayerJpegFilter(const TLayerOperationParams &params, TProgressCallback progress);
Status DoRepeatedLayerJpegFilter(const TRepeatLayerJpegFilter &repeat, const TRepeatParams &params,
                                 TProgressCallback progress);

// Colour extraction and kind 6.
Status ExtractAreaColor(TAreaColorParams &params);
Status ExtractAreasColor(TAreasColorParams &params);
Status DoReferencePixel(TReferencePixelParams &params);

// Runs the repeat driver of an operation kind 0..5 with an object of that
// kind's class; 1 for any other kind.
Status RunRepeatedOperation(uint32_t kind, const TRepeatBase &repeat, const TRepeatParams &params,
                            TProgressCallback progress);

// Applies the loaded preset in place to the host's packed 24-bit bitmap.
Status ApplyPresetCorrection(TGlobalHandle bitmap);

}  // namespace tintora
