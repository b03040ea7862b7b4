/*
 * Routes a repeated operation to the driver of its kind, once a dynamic_cast has shown that the
 * stored object has the class this driver reads.
 */
#include "process/ProcessUnit.h"

namespace tintora {

Status RunRepeatedOperation(uint32_t kind, const TRepeatBase &repeat, const TRepeatParams &params,
                            const TProgress &progress, int32_t threads) {
    // Objects are created for their kind, so the class always matches; the
    // checks keep a mismatch from ever being run.
    switch (kind) {
        case ioColorCorrection:
            if (auto *obj = dynamic_cast<const TRepeatColorCorrection *>(&repeat))
                return DoRepeatedColorCorrection(*obj, params, progress, threads);
            break;
        case ioLayerCorrection:
            if (auto *obj = dynamic_cast<const TRepeatLayerCorrection *>(&repeat))
                return DoRepeatedLayerCorrection(*obj, params, progress, threads);
            break;
        // These kinds share one class, so the cast cannot tell them apart and the transformation
        // follows from kind alone: ioLayerFill, for example, becomes tkFill.
        case ioLayerColorize:
        case ioLayerFill:
        case ioLayerFillOutside:
            if (auto *obj = dynamic_cast<const TRepeatLayerTransformation *>(&repeat))
                return DoRepeatedLayerTransformation(*obj, params, TransformKindOf(kind), progress, threads);
            break;
        case ioLayerJpegFilter:
            if (auto *obj = dynamic_cast<const TRepeatLayerJpegFilter *>(&repeat))
                return DoRepeatedLayerJpegFilter(*obj, params, progress, threads);
            break;
        default:
            break;
    }
    // A failed cast breaks out to here, so a mismatched object and an unknown kind give the same
    // result, with no driver run.
    return Status::BadArgument;
}

}  // namespace tintora
