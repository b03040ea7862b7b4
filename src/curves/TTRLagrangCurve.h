// Curve family 3: the interpolation polynomial through the three points.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

int32_t LagrangCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                     TLevelTable &table);

}  // namespace tintora
