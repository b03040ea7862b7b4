#include "curves/InterpolationPolynomial.h"

#include <cmath>

#include "common/Extended.h"

namespace tintora {

namespace {

// A point whose X repeats an earlier point's X adds no abscissa of its own
// and would make a basis divide by zero; the first point at each X counts.
bool RepeatsEarlierX(const TIntPoint *points, uint32_t i) {
    for (uint32_t j = 0; j < i; ++j)
        if (points[j].X == points[i].X) return true;
    return false;
}

}  // namespace

uint8_t LagrangeValue(const TIntPoint *points, uint16_t count, uint16_t x) {
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        if (RepeatsEarlierX(points, i)) continue;
        double p = 1.0;
        for (uint32_t j = 0; j < count; ++j) {
            if (j == i || RepeatsEarlierX(points, j)) continue;
            // Each basis step is formed in extended precision and stored back
            // as double; the differences are exact integers.
            const Extended num = static_cast<Extended>(int64_t{x} - points[j].X);
            const Extended den = static_cast<Extended>(int64_t{points[i].X} - points[j].X);
            p = static_cast<double>(num * p / den);
        }
        sum = static_cast<double>(static_cast<Extended>(points[i].Y) * p + sum);
    }
    // Only basis products that overflow (lists far outside the level range)
    // can leave a NaN here; it must not reach the rounding.
    if (std::isnan(sum) || sum < 0.0) sum = 0.0;
    if (sum > 255.0) sum = 255.0;
    return static_cast<uint8_t>(std::nearbyint(sum));
}

int32_t LagrangeTable(const TIntPoint *points, uint16_t count, TLevelTable &table) {
    if (count == 0) return kInvalidArg;
    const TIntPoint &first = points[0];
    const TIntPoint &last = points[count - 1];
    for (int32_t x = 0; x < 256; ++x) {
        if (x <= first.X)
            table[x] = static_cast<uint8_t>(first.Y);
        else if (x >= last.X)
            table[x] = static_cast<uint8_t>(last.Y);
        else
            table[x] = LagrangeValue(points, count, static_cast<uint16_t>(x));
    }
    return 0;
}

}  // namespace tintora
