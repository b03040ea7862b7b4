// The host records the driver and export tests build, filled the way most
// of them need: change the few fields a case is about.
#pragma once

#include "tintora.h"

namespace tintora::test {

// Black and white points searched in the image and mapped to 0 and 255 (a
// clearly visible stretch on a picture that does not reach them), no gamma
// step; samples for a layer correction.
TCorrectionParams StretchParams(const TImageInfo &image, void *dest, const TSampleArea *samples = nullptr,
                                int32_t sampleCount = 0);

// The preview of a correction record: the same image analysed and
// processed, every analysis field copied.
TPreviewParams PreviewOf(const TCorrectionParams &c);

}  // namespace tintora::test
