// Curve family 5: a circle arc between tangents from the black and white points.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

void CircleCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                 TLevelTable &table, double param);

}  // namespace tintora
