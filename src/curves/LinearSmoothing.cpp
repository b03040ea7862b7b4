#include "curves/LinearSmoothing.h"

#include <algorithm>
#include <cmath>

namespace tintora {

namespace {

// Points within 0..255 never span more than 255 levels, so no window of such
// points is wider than this; wider ones only arise from points outside the
// level range, and bounding them keeps every entry a sum of at most 1021 terms.
constexpr int64_t kMaxHalfWidth = 2 * 255;

// Window half-width from the curve parameter. The product 127 * param is
// exact in double (a 7-bit by 24-bit product), so its ties are true ties and
// go to the even neighbour (0.5 gives 64). A NaN parameter smooths nothing;
// infinite ones are bounded before the conversion.
int64_t HalfWidth(float param, int64_t span) {
    if (std::isnan(param)) return 0;
    double w = std::nearbyint(127.0 * static_cast<double>(param));
    w = std::clamp(w, -static_cast<double>(kMaxHalfWidth), static_cast<double>(kMaxHalfWidth));
    return std::min(static_cast<int64_t>(w), 2 * span);
}

// Table entry at a level that may lie outside 0..255. Beyond the table the
// polyline is flat at the end entry, which is what the table itself holds
// there whenever the points keep within the level range.
int32_t At(const TLevelTable &table, int64_t k) {
    return table[std::clamp<int64_t>(k, 0, 255)];
}

}  // namespace

int32_t LinearTable(const TIntPoint *points, uint16_t count, TLevelTable &table) {
    if (count == 0) return kInvalidArg;
    uint32_t j = 0;
    for (int32_t x = 0; x < 256; ++x) {
        while (j < count && points[j].X < x) ++j;
        int64_t v;
        if (j == 0) {
            v = points[0].Y;
        } else if (j == count) {
            v = points[count - 1].Y;
        } else {
            // Anchored at the segment's right end; Xa < x <= Xb, so the
            // divisor is positive and the quotient never exceeds |Yb - Ya|.
            // Differences are taken in 64 bits so that no point can overflow them.
            const int64_t xa = points[j - 1].X, ya = points[j - 1].Y;
            const int64_t xb = points[j].X, yb = points[j].Y;
            const double q =
                static_cast<double>(yb - ya) * static_cast<double>(xb - x) / static_cast<double>(xb - xa);
            v = yb - static_cast<int64_t>(std::nearbyint(q));
        }
        table[x] = static_cast<uint8_t>(v);
    }
    return 0;
}

int32_t LinearSmooth(const TIntPoint *points, uint16_t count, TLevelTable &table, float param) {
    TLevelTable line;
    const int32_t status = LinearTable(points, count, line);
    if (status != 0) return status;

    const int64_t xf = points[0].X;
    const int64_t xl = points[count - 1].X;
    const int64_t w = HalfWidth(param, xl - xf);
    const int32_t lf = At(line, xf), ll = At(line, xl);
    for (int64_t x = 0; x < 256; ++x) {
        if (x <= xf || x >= xl) {
            table[x] = line[x];
            continue;
        }
        // Beyond the end points the polyline is continued by point
        // reflection, so a straight end segment stays straight.
        int32_t sum = 0;
        for (int64_t k = x - w; k <= x + w; ++k) {
            if (k < xf)
                sum += 2 * lf - At(line, 2 * xf - k);
            else if (k > xl)
                sum += 2 * ll - At(line, 2 * xl - k);
            else
                sum += At(line, k);
        }
        // An odd divisor leaves no ties; with a negative width the sum is
        // empty and the entry 0.
        const double mean = static_cast<double>(sum) / static_cast<double>(2 * w + 1);
        table[x] = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(mean)));
    }
    return 0;
}

}  // namespace tintora
