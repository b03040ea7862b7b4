// The engine's request records as every driver fills them from the host's
// records, and the colour search as the layer drivers run it.
#pragma once

#include <cstdint>

#include "analysis/CorrectionBuilding.h"
#include "apply/TableApplication.h"
#include "apply/TransformationKernels.h"
#include "common/Status.h"
#include "layers/LayerUnit.h"
#include "layers/SearchUnit.h"
#include "platform/Platform.h"
#include "tintora.h"

namespace tintora {

// The measured image and the eleven analysis fields, which the correction
// and preview records carry under the same names.
template <typename Record>
TAnalysisParams AnalysisOf(const TImageInfo &image, const Record &r) {
    return TAnalysisParams{
        kAnalysisParamsSize, image.Width,         image.Height,   image.RowStride, image.Orientation,
        image.Bits,          image.BytesPerPixel, r.AutoDetect,   r.Areas,         r.AreaCount,
        r.WhiteMode,         r.BlackMode,         r.WhiteTarget,  r.BlackTarget,   r.WhiteTargetMode,
        r.BlackTargetMode,   r.MidTarget,         r.MidTargetMode};
}

// Tables for byte positions the image does not have stay the identity, so a
// correction kept from a 24-bit image leaves the fourth byte of a 32-bit one
// as it is when repeated there.
TCorrectionTables IdentityTables();

// mask.Bits nullptr: no mask.
TApplyRequest ApplyRequestFor(const TImageInfo &image, void *destBits, const TLayerBitmap &mask,
                              const TCorrectionTables &tables, double gamma);

TTransformRequest TransformRequestFor(const TImageInfo &image, void *destBits, const TLayerBitmap &mask,
                                      int32_t kind, TPixelBytes value);

// Searches the image for the ranges and gives the mask. With `made` the
// ranges are made from the samples and handed back through it, also when
// the search fails afterwards; otherwise `stored` is searched for as it is.
Status SearchImage(const TImageInfo &image, const TClipArea *area, const TSampleArea *samples, int32_t count,
                   platform::BlockPtr<TColorRange> &made, TOwnedLayer &mask, int32_t threads,
                   TColorCube *cube = nullptr);
Status SearchImage(const TImageInfo &image, const TClipArea *area, const TColorRange *stored, int32_t count,
                   TOwnedLayer &mask, int32_t threads, TColorCube *cube = nullptr);

}  // namespace tintora
