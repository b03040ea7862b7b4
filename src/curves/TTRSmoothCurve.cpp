/*
 * Passes the points in order to the linear smoothing, with the parameter still float, and returns
 * its result.
 */
#include "curves/TTRSmoothCurve.h"

#include "curves/LinearSmoothing.h"

namespace tintora {

int32_t SmoothCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                    TLevelTable &table, float param) {
    const TIntPoint points[3] = {black, middle, white};
    return LinearSmooth(points, 3, table, param);
}

}  // namespace tintora
