#include "process/ProcessUnit.h"

namespace tintora {

Status DoLayerCorrection(const TCorrectionParams &, TProgressCallback) { return Status::BadArgument; }
Status PreviewLayerCorrection(const TPreviewParams &) { return Status::BadArgument; }
Status DoRepeatedLayerCorrection(const TRepeatLayerCorrection &repeat, const TRepeatParams &,
                                 TProgressCallback) {
    if (repeat.Available == 0) return Status::NothingStored;
    return Status::BadArgument;
}

}  // namespace tintora
