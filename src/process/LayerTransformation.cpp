#include "process/ProcessUnit.h"

namespace tintora {

Status DoLayerTransformation(const TLayerOperationParams &, int32_t, TProgressCallback) {
    return Status::BadArgument;
}
Status DoRepeatedLayerTransformation(const TRepeatLayerTransformation &repeat, const TRepeatParams &,
                                     int32_t, TProgressCallback) {
    if (repeat.Available == 0) return Status::NothingStored;
    return Status::BadArgument;
}

}  // namespace tintora
