#include "process/ProcessUnit.h"

namespace tintora {

Status RunRepeatedOperation(uint32_t kind, const TRepeatBase &repeat, const TRepeatParams &params,
                            TProgressCallback progress) {
    // Objects are created for their kind, so the class always matches; the
    // checks keep a mismatch from ever being run.
    switch (kind) {
        case 0:
            if (auto *obj = dynamic_cast<const TRepeatColorCorrection *>(&repeat))
                return DoRepeatedColorCorrection(*obj, params, progress);
            break;
        case 1:
            if (auto *obj = dynamic_cast<const TRepeatLayerCorrection *>(&repeat))
                return DoRepeatedLayerCorrection(*obj, params, progress);
            break;
        case 2:
        case 3:
        case 4:
            if (auto *obj = dynamic_cast<const TRepeatLayerTransformation *>(&repeat))
                return DoRepeatedLayerTransformation(*obj, params, static_cast<int32_t>(kind) - 2, progress);
            break;
        case 5:
            if (auto *obj = dynamic_cast<const TRepeatLayerJpegFilter *>(&repeat))
                return DoRepeatedLayerJpegFilter(*obj, params, progress);
            break;
        default:
            break;
    }
    return Status::BadArgument;
}

}  // namespace tintora
