#include "process/ProcessUnit.h"

namespace tintora {

Status DoLayerJpegFilter(const TLayerOperationParams &, TProgressCallback) { return Status::BadArgument; }
Status DoRepeatedLayerJpegFilter(const TRepeatLayerJpegFilter &repeat, const TRepeatParams &,
                                 TProgressCallback) {
    if (repeat.Available == 0) return Status::NothingStored;
    return Status::BadArgument;
}

}  // namespace tintora
