/*
 * Passes the points in order to the circle smoothing, with the parameter widened exactly to
 * double, returning its result.
 */
#include "curves/TTROrvelCurve.h"

#include "curves/CircleSmoothing.h"

namespace tintora {

int32_t OrvelCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                   TLevelTable &table, float param) {
    const TIntPoint points[3] = {black, middle, white};
    return CircleSmooth(points, 3, table, static_cast<double>(param));
}

}  // namespace tintora
