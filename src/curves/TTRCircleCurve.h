// Curve family 5: a circle arc between tangents from the black and white points,
// the tangents continued beyond them. When the construction leaves the range
// between the black and white points, or an end point falls inside the circle,
// the table is the straight level map from black to white.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

void CircleCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white, TLevelTable &table,
                 double param);

}  // namespace tintora
