/*
 * Fills correction and preview records for the tests. The correction record starts zeroed, so
 * fields not set here, such as the areas and the mid target, stay zero or null, and the preview is
 * then derived from it field by field.
 */
#include "support/Requests.h"

namespace tintora::test {

TCorrectionParams StretchParams(const TImageInfo &image, void *dest, const TSampleArea *samples,
                                int32_t sampleCount) {
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = image;
    p.DestBits = dest;
    p.AutoDetect = 1;
    p.WhiteMode = 1;
    p.BlackMode = 1;
    p.WhiteTarget = TPixelBytes{{255, 255, 255, 255}};
    p.BlackTarget = TPixelBytes{{0, 0, 0, 0}};
    p.WhiteTargetMode = 1;
    p.BlackTargetMode = 1;
    p.Samples = samples;
    p.SampleCount = sampleCount;
    p.Gamma = 1.0;
    return p;
}

TPreviewParams PreviewOf(const TCorrectionParams &c) {
    TPreviewParams p{};
    // Size differs between the two record types, 96 there and 120 here, so it is set and not
    // copied.
    p.Size = 120;
    p.AnalysisImage = c.Image;
    p.Image = c.Image;
    p.DestBits = c.DestBits;
    p.AutoDetect = c.AutoDetect;
    p.Areas = c.Areas;
    p.AreaCount = c.AreaCount;
    p.WhiteMode = c.WhiteMode;
    p.BlackMode = c.BlackMode;
    p.WhiteTarget = c.WhiteTarget;
    p.BlackTarget = c.BlackTarget;
    p.WhiteTargetMode = c.WhiteTargetMode;
    p.BlackTargetMode = c.BlackTargetMode;
    p.MidTarget = c.MidTarget;
    p.MidTargetMode = c.MidTargetMode;
    p.Samples = c.Samples;
    p.SampleCount = c.SampleCount;
    p.Gamma = c.Gamma;
    return p;
}

}  // namespace tintora::test
