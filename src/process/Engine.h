// An engine: everything the operations keep from one call to the next. The
// classic exports share one built-in engine; a host may create more, and
// each is used by one thread at a time.
#pragma once

#include <cstdint>

#include "curves/TTRCurves.h"
#include "repeat/RepeatUnit.h"
#include "tintora.h"

namespace tintora {

struct TEngine {
    TRepeatSet Repeats;
    TCurveSetting Curve = kDefaultCurve;
    void *DecryptionKey = nullptr;  // stored, never read
    // Threads one call may use for the rows of a picture; 1 uses the
    // caller's thread alone.
    int32_t Threads = 1;
    // How the automatic correction measures points without areas.
    TPointMeasurement Measurement{pmPixel, 0.0f, 0.0f};
};

}  // namespace tintora
