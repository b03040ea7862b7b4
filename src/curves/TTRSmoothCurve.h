// Curve family 2: the polyline through the three points, smoothed.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

int32_t SmoothCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                    TLevelTable &table, float param);

}  // namespace tintora
