#include "interface/Library.h"

#include "curves/TTRCurves.h"
#include "layers/RatioTable.h"
#include "platform/FloatEnvironment.h"
#include "repeat/RepeatUnit.h"

namespace tintora {

void *DecryptionKey = nullptr;

// Start-up and shut-down run in the engine's floating-point environment, as
// every export does: the host may load the library with another rounding
// mode or precision in force, and the ratio table is built in extended
// precision and rounded to nearest.
void LibraryLoad() {
    const platform::FloatEnvironmentScope environment;
    BuildRatioTable();
    SetDefaultCurve();
    CreateRepeatObjects();
}

void LibraryUnload() {
    const platform::FloatEnvironmentScope environment;
    DestroyRepeatObjects();
    DestroyPreset();
}

}  // namespace tintora
