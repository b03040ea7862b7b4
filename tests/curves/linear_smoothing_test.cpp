/*
 * Tests the polyline through the points and its smoothing by a moving average. The half-width of
 * the averaging window cannot be read from outside, so each case states the one it expects, and
 * SmoothedByHand builds the table that this width must give. LinearTable supplies the unsmoothed
 * levels for that, and its own results are checked for wrapping and for an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "curves/CurveChecks.h"
#include "curves/LinearSmoothing.h"

namespace tintora {
namespace {

using test::SameTables;

// The smoothed table for a known half-width w, computed the plain way from
// the unsmoothed table: point reflection at the end points, a fresh window
// sum per level, and an exact integer rounding of the mean.
void SmoothedByHand(const std::vector<TIntPoint> &points, int w, TLevelTable &out) {
    TLevelTable line;
    ASSERT_EQ(LinearTable(points.data(), static_cast<uint16_t>(points.size()), line), 0);
    const int xf = points.front().X, xl = points.back().X;
    for (int x = 0; x < 256; ++x) {
        // The end points and everything beyond them keep the polyline's level. A negative
        // half-width means an empty window, which leaves 0 at the levels in between.
        if (x <= xf || x >= xl || w < 0) {
            out[x] = (x <= xf || x >= xl) ? line[x] : 0;
            continue;
        }
        // Beyond an end the line is turned about the end point, which continues its slope: with
        // level 0 at 0 and 2 at 1, position -1 counts as -2. The sum can therefore be negative.
        long sum = 0;
        for (int k = x - w; k <= x + w; ++k) {
            if (k < xf)
                sum += 2 * line[xf] - line[2 * xf - k];
            else if (k > xl)
                sum += 2 * line[xl] - line[2 * xl - k];
            else
                sum += line[k];
        }
        const long d = 2 * w + 1;
        // Integer division drops the fraction towards zero, so negative sums are rounded by their
        // size and the sign is put back: -5 over 3 gives -2. As d is odd, an exact half cannot
        // occur and no tie rule is needed.
        const long mean = sum >= 0 ? (2 * sum + d) / (2 * d) : -((-2 * sum + d) / (2 * d));
        out[x] = static_cast<uint8_t>(mean);
    }
}

TEST(LinearSmoothing, NoPointsIsRefusedAndWritesNothing) {
    const TIntPoint p[1] = {{10, 20}};
    TLevelTable t;
    std::memset(t, 0x5A, sizeof t);
    EXPECT_EQ(LinearTable(p, 0, t), kInvalidArg);
    EXPECT_EQ(LinearSmooth(p, 0, t, 0.5f), kInvalidArg);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 0x5A) << "entry " << i;
}

// With one point the first and last abscissa coincide, so no level lies between them and the
// parameter has nothing to act on.
TEST(LinearSmoothing, OnePointIsFlatAtItsLevel) {
    const TIntPoint p[1] = {{100, 77}};
    for (float param : {0.0f, 0.5f, 1.0f, -1.0f, 3.0f}) {
        TLevelTable t;
        ASSERT_EQ(LinearSmooth(p, 1, t, param), 0);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 77) << "param " << param << " entry " << i;
    }
}

TEST(LinearSmoothing, PolylineKeepsTheLowByteOfEachLevel) {
    // Levels outside 0..255 are not clamped: they wrap.
    const TIntPoint p[3] = {{0, -2}, {10, 300}, {20, 258}};
    TLevelTable t;
    ASSERT_EQ(LinearTable(p, 3, t), 0);
    // -2 wraps to 254, 300 to 44 and 258 to 2; entry 255 lies past the last point and repeats that
    // point's byte.
    EXPECT_EQ(t[0], 254);
    EXPECT_EQ(t[10], 300 - 256);
    EXPECT_EQ(t[255], 2);
}

// HalfWidth is the expected result of rounding 127 * Param and bounding it by the span, not an
// input to the smoothing.
struct WidthCase {
    const char *Name;
    std::vector<TIntPoint> Points;
    float Param;
    int HalfWidth;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// For the points from 100 to 110 the bound is 20, twice the distance between the outer points, so
// 127 and infinity both end there. The ties are 63.5 and -63.5, which go to 64 and -64. All
// negative widths give the same table, so -64 and -1 only state that the window is empty.
const WidthCase kWidths[] = {
    // 0.1 as float32 lies slightly above 0.1: 12.7000002 rounds to 13.
    {"param 0.1", {{0, 0}, {64, 128}, {255, 255}}, 0.1f, 13},
    {"param 0.5, a tie to even", {{0, 0}, {64, 128}, {255, 255}}, 0.5f, 64},
    {"param 1", {{0, 0}, {64, 128}, {255, 255}}, 1.0f, 127},
    {"127 * param just below one half", {{0, 0}, {64, 128}, {255, 255}}, 0.0039f, 0},
    {"small negative param", {{0, 0}, {64, 128}, {255, 255}}, -0.0039f, 0},
    {"negative width", {{0, 0}, {64, 128}, {255, 255}}, -0.5f, -64},
    {"short span bounds the window", {{100, 50}, {105, 150}, {110, 200}}, 1.0f, 20},
    {"infinite param: the span bound", {{100, 50}, {105, 150}, {110, 200}}, kInf, 20},
    {"minus infinity: no window", {{100, 50}, {105, 150}, {110, 200}}, -kInf, -1},
    {"param not a number: no smoothing", {{0, 0}, {64, 128}, {255, 255}}, kNaN, 0},
    {"four points", {{0, 10}, {50, 200}, {120, 30}, {250, 240}}, 0.3f, 38},
};

TEST(LinearSmoothing, WindowHalfWidth) {
    for (const WidthCase &c : kWidths) {
        TLevelTable t, expected;
        ASSERT_EQ(LinearSmooth(c.Points.data(), static_cast<uint16_t>(c.Points.size()), t, c.Param), 0)
            << c.Name;
        SmoothedByHand(c.Points, c.HalfWidth, expected);
        EXPECT_TRUE(SameTables(t, expected)) << c.Name;
    }
}

// SmoothedByHand cannot serve here, because its reflected index would leave the table: level 201
// with half-width 100 reaches back to 101, which reflects to 400 - 101 = 299.
TEST(LinearSmoothing, ReflectionBeyondTheTableContinuesFlat) {
    // A black point above 129 with a wide window reflects past level 255;
    // there the polyline is flat at the white level, as the table shows at 255.
    const std::vector<TIntPoint> p = {{200, 10}, {220, 100}, {250, 250}};
    TLevelTable t;
    ASSERT_EQ(LinearSmooth(p.data(), 3, t, 1.0f), 0);
    TLevelTable line;
    ASSERT_EQ(LinearTable(p.data(), 3, line), 0);
    // Parameter 1 asks for 127, but the points span 50 levels and the bound is twice that.
    const int w = 100;
    for (int x = 201; x < 250; ++x) {
        long sum = 0;
        for (int k = x - w; k <= x + w; ++k) {
            const int r = k < 200 ? 400 - k : k > 250 ? 500 - k : k;
            // Index 299 is read as 255, where the polyline is already flat at 250.
            const int level = line[r < 0 ? 0 : r > 255 ? 255 : r];
            sum += k < 200 ? 2 * line[200] - level : k > 250 ? 2 * line[250] - level : level;
        }
        // The window has 201 entries, an odd number, so the mean is never an exact half and
        // lround's handling of ties does not matter.
        EXPECT_EQ(t[x], static_cast<uint8_t>(std::lround(static_cast<double>(sum) / (2 * w + 1))))
            << "entry " << x;
    }
}

}  // namespace
}  // namespace tintora
