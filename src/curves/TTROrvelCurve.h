// Curve family 4: the polyline with its corner rounded by a circle.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

int32_t OrvelCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                   TLevelTable &table, float param);

}  // namespace tintora
