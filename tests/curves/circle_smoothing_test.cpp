#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "curves/CircleSmoothing.h"
#include "curves/CurveChecks.h"

namespace tintora {
namespace {

using test::SameTables;

TEST(CircleSmoothing, RefusesAnythingButThreeRisingAbscissas) {
    struct Case {
        const char *Name;
        std::vector<TIntPoint> Points;
        uint16_t Count;
    } cases[] = {
        {"four points", {{0, 0}, {64, 128}, {128, 200}, {255, 255}}, 4},
        {"two points", {{0, 0}, {255, 255}}, 2},
        {"no points", {{0, 0}}, 0},
        {"black and middle at one abscissa", {{10, 0}, {10, 128}, {200, 255}}, 3},
        {"middle and white at one abscissa", {{10, 0}, {200, 128}, {200, 255}}, 3},
        {"falling abscissas", {{200, 0}, {100, 128}, {10, 255}}, 3},
    };
    for (const Case &c : cases) {
        TLevelTable t;
        std::memset(t, 0x5A, sizeof t);
        EXPECT_EQ(CircleSmooth(c.Points.data(), c.Count, t, 0.5), kInvalidArg) << c.Name;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 0x5A) << c.Name << " entry " << i;
    }
}

// Where no circle can round the corner the table is the polyline the
// construction tends to as the circle vanishes.
TEST(CircleSmoothing, WithoutACircleDrawsThePolyline) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *Name;
        TIntPoint Black, Middle, White;
        double Param;
    } cases[] = {
        {"parameter 0", {0, 0}, {64, 128}, {255, 255}, 0.0},
        {"parameter 0, bending up", {0, 0}, {192, 96}, {255, 255}, 0.0},
        {"parameter 0, a peak", {20, 30}, {100, 220}, {240, 10}, 0.0},
        {"collinear points", {0, 0}, {100, 50}, {200, 100}, 0.5},
        {"collinear falling points", {10, 250}, {20, 240}, {250, 10}, 1.0},
        {"bending down onto the white level", {0, 0}, {100, 200}, {255, 200}, 0.5},
        {"bending up from the black level", {0, 100}, {100, 100}, {255, 255}, 0.5},
        {"black point inside the circle", {0, 0}, {64, 128}, {255, 255}, 1.2},
        {"far too large a circle", {0, 0}, {192, 96}, {255, 255}, 5.0},
        {"infinite parameter", {0, 0}, {64, 128}, {255, 255}, HUGE_VAL},
        {"parameter not a number", {0, 0}, {64, 128}, {255, 255}, nan},
        {"vanishing circle", {0, 0}, {64, 128}, {255, 255}, 1e-300},
    };
    for (const Case &c : cases) {
        const TIntPoint points[3] = {c.Black, c.Middle, c.White};
        TLevelTable t, polyline;
        ASSERT_EQ(CircleSmooth(points, 3, t, c.Param), 0) << c.Name;
        test::RoundedPolyline(c.Black, c.Middle, c.White, polyline);
        EXPECT_TRUE(SameTables(t, polyline)) << c.Name;
    }
}

TEST(CircleSmoothing, VerticalBisectorRoundsASymmetricPeak) {
    // The bisector of this corner has no slope; the curve is symmetric.
    const TIntPoint points[3] = {{0, 0}, {100, 100}, {200, 0}};
    for (double param : {0.25, 0.5, 1.0}) {
        TLevelTable t, polyline;
        ASSERT_EQ(CircleSmooth(points, 3, t, param), 0);
        test::RoundedPolyline(points[0], points[1], points[2], polyline);
        EXPECT_FALSE(SameTables(t, polyline)) << "param " << param << " rounds the corner";
        for (int d = 1; d <= 100; ++d)
            EXPECT_NEAR(t[100 - d], t[100 + d], 1) << "param " << param << " distance " << d;
        // Of the two limits the white level's, halfway down to it, is the
        // nearer: the circle's centre lies on x = 100 and its radius is
        // 0.999 * param of 50. Near the top the table follows that circle.
        const double r = 50.0 * param * 0.999, cy = 100.0 - r;
        for (int d = 0; d <= static_cast<int>(0.6 * r); ++d)
            EXPECT_EQ(t[100 + d], std::nearbyint(cy + std::sqrt(r * r - d * d)))
                << "param " << param << " distance " << d;
    }
}

TEST(CircleSmoothing, CentreStraightBelowTheWhitePoint) {
    // This parameter puts the centre at exactly x = 255, below the white
    // point; nearby parameters give the same table.
    const TIntPoint points[3] = {{0, 0}, {64, 128}, {255, 255}};
    TLevelTable at, below, above;
    ASSERT_EQ(CircleSmooth(points, 3, at, 0.99962603857433097), 0);
    ASSERT_EQ(CircleSmooth(points, 3, below, 0.9996260385), 0);
    ASSERT_EQ(CircleSmooth(points, 3, above, 0.9996260386), 0);
    EXPECT_TRUE(SameTables(at, below));
    EXPECT_TRUE(SameTables(above, below));
    EXPECT_EQ(at[64], 128);
}

}  // namespace
}  // namespace tintora
