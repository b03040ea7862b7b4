#include "curves/TTRBezierCurve.h"

#include "common/Extended.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

// All of this curve is computed in extended precision; the sampling step is
// accumulated, so its constant must be extended too. Accumulated, it passes
// 1 after the 1000th step: the samples are 0, 0.001, ..., 0.999.
constexpr Extended kStep = 0.001L;
constexpr int kSamples = 1000;

Extended BezierX(Extended t, Extended x0, Extended xm, Extended x1) {
    const Extended u = 1.0L - t;
    return u * u * u * x0 + 3.0L * t * u * u * xm + 3.0L * t * t * u * xm + t * t * t * x1;
}

}  // namespace

void BezierCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white,
                 TLevelTable &table) {
    const auto clampLevel = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    LinearLevelMap(clampLevel(black.X), clampLevel(black.Y), clampLevel(white.X), clampLevel(white.Y), table);

    const Extended x0 = black.X, y0 = black.Y;
    const Extended xm = middle.X, ym = middle.Y;
    const Extended x1 = white.X, y1 = white.Y;

    // The first sample whose abscissa reaches the middle level fixes the
    // control ordinate.
    Extended t = 0.0L;
    bool found = false;
    while (t <= 1.0L) {
        if (static_cast<int64_t>(BezierX(t, x0, xm, x1)) == middle.X) {
            found = true;
            break;
        }
        t += kStep;
    }
    if (!found) return;  // only when the points break the contract: keep the straight map

    const Extended u = 1.0L - t;
    Extended k = 3.0L * t * u * u + 3.0L * t * t * u;
    if (k == 0.0L) k = 1e-9L;
    const Extended yc = (ym - u * u * u * y0 - t * t * t * y1) / k;

    Extended s = 0.0L;
    for (int sample = 0; sample < kSamples; ++sample, s += kStep) {
        const Extended v = 1.0L - s;
        const Extended x = BezierX(s, x0, xm, x1);
        Extended y = v * v * v * y0 + 3.0L * s * v * v * yc + 3.0L * s * s * v * yc + s * s * s * y1;
        if (y < 0.0L) y = 0.0L;
        if (y > 255.0L) y = 255.0L;
        const int64_t i = static_cast<int64_t>(x);
        if (i >= black.X && i <= white.X && i >= 0 && i <= 255) table[i] = static_cast<uint8_t>(y);
    }
}

}  // namespace tintora
