// The polyline black - middle - white with its corner rounded by a circle
// through the middle point.
#pragma once

#include <cstdint>

#include "curves/TTRCurves.h"

namespace tintora {

// Exactly three points with strictly increasing X, otherwise kInvalidArg and
// the table untouched. param 0..1 sets the circle between nothing and the
// largest one that keeps within the black and white levels. Where no circle
// can round the corner (param 0 or not a number, three points on one line, a
// middle point on the level the circle is limited by, an end point inside the
// circle) the table is the polyline through the three points.
int32_t CircleSmooth(const TIntPoint *points, uint16_t count, TLevelTable &table, double param);

}  // namespace tintora
