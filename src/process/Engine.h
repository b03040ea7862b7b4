// An engine: everything the operations keep from one call to the next. The
// classic exports share one built-in engine; a host may create more, and
// each is used by one thread at a time.
#pragma once

#include <cstdint>

#include "common/BandWorkers.h"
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
    // The workers beside the caller's thread, started when a call first
    // needs them (never while Threads is 1) and joined with the engine. Not
    // part of what the engine keeps: a call that only reads the engine may
    // still hand bands to them.
    mutable TBandWorkers Workers;
};

}  // namespace tintora
