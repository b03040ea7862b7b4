// The interpolation polynomial through any number of points, in Lagrange form.
#pragma once

#include <cstdint>

#include "curves/TTRCurves.h"

namespace tintora {

// The polynomial through the points at level x, clamped to 0..255 and rounded.
// A point whose X repeats an earlier point's X is left out: the first point
// at each abscissa counts.
uint8_t LagrangeValue(const TIntPoint *points, uint16_t count, uint16_t x);

// The polynomial between the first and the last point, flat outside them.
// kInvalidArg for count 0, the table then untouched.
int32_t LagrangeTable(const TIntPoint *points, uint16_t count, TLevelTable &table);

}  // namespace tintora
