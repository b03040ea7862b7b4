#include "process/ProcessUnit.h"

namespace tintora {

Status DoColorCorrection(const TCorrectionParams &, TProgressCallback) { return Status::BadArgument; }
Status PreviewColorCorrection(const TPreviewParams &) { return Status::BadArgument; }
Status DoRepeatedColorCorrection(const TRepeatColorCorrection &repeat, const TRepeatParams &,
                                 TProgressCallback) {
    if (repeat.Available == 0) return Status::NothingStored;
    return Status::BadArgument;
}

}  // namespace tintora
