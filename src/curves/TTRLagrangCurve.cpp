/*
 * Passes black, middle and white, in that order, to the polynomial routine and returns its result
 * unchanged.
 */
#include "curves/TTRLagrangCurve.h"

#include "curves/InterpolationPolynomial.h"

namespace tintora {

int32_t LagrangCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                     TLevelTable &table) {
    const TIntPoint points[3] = {black, middle, white};
    return LagrangeTable(points, 3, table);
}

}  // namespace tintora
