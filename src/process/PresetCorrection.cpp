#include "process/ProcessUnit.h"

namespace tintora {

Status ApplyPresetCorrection(TGlobalHandle bitmap) {
    if (PresetRepeat == nullptr) return Status::NoPreset;
    if (bitmap == nullptr) return Status::BadArgument;
    return Status::BadArgument;
}

}  // namespace tintora
