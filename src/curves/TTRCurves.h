// The three-point tone-curve contract, the default curve setting and the
// selector that draws a table with the chosen family.
#pragma once

#include <cstdint>

#include "tintora.h"

namespace tintora {

// An integer point: X an input level, Y the output level it maps to.
struct TIntPoint {
    int32_t X;
    int32_t Y;
};

// Result of the curve routines that can refuse their input.
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

// Family 1 with parameter 0.0, the setting a new engine starts with.
constexpr TCurveSetting kDefaultCurve{ctBezier, 0.0f};

// Draws the table through black, middle and white (all coordinates 0..255,
// black.X < middle.X < white.X) with the family of the setting. A family
// number other than 1..5 leaves the table as it is.
void BuildToneCurve(const TCurveSetting &setting, const TIntPoint &black, const TIntPoint &middle,
                    const TIntPoint &white, TLevelTable &table);

}  // namespace tintora
