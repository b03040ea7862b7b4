// Curve family 1: a cubic Bezier curve whose two inner control points sit at
// the middle abscissa, bent so that it passes through the middle level.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

void BezierCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white, TLevelTable &table);

}  // namespace tintora
