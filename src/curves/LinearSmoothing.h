// Piecewise-linear tables through any number of points, plain or softened by
// a moving average.
#pragma once

#include <cstdint>

#include "curves/TTRCurves.h"

namespace tintora {

// The polyline through the points (expected in increasing X), flat at the
// first point's Y to the left and at the last point's Y to the right.
// kInvalidArg for count 0, the table then untouched.
int32_t LinearTable(const TIntPoint *points, uint16_t count, TLevelTable &table);

// The same polyline averaged over a window of half-width
// min(Round(127 * param), 2 * (last X - first X)) between the end points.
int32_t LinearSmooth(const TIntPoint *points, uint16_t count, TLevelTable &table, float param);

}  // namespace tintora
