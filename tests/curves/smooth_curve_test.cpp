/*
 * Checks the smooth curve, a polyline through the three points averaged over a window that grows
 * with the parameter. Each case compares runs of entries, mostly around the corner at the middle
 * point, where averaging changes the most.
 */
#include <gtest/gtest.h>

#include <vector>

#include "curves/CurveChecks.h"
#include "curves/TTRSmoothCurve.h"

namespace tintora {
namespace {

using test::Entries;
using test::HasEntries;

using Case = test::CurveCase<float>;

// Entry 64 shows the effect of the window: 128 for the plain polyline, 107 with parameter 0.5 and
// 85 with parameter 1.
const Case kCases[] = {
    {"plain polyline",
     {0, 0},
     {64, 128},
     {255, 255},
     0.0f,
     {{60, {120, 122, 124, 126, 128, 129, 129, 130, 131, 131}}}},
    // The reflection continues the first segment's slope of 2 to the left.
    {"half window",
     {0, 0},
     {64, 128},
     {255, 255},
     0.5f,
     {{60, {101, 102, 104, 105, 107, 108, 109, 110, 112, 113}}, {0, {0, 2, 4, 6, 8, 10}}}},
    {"full window of 127", {0, 0}, {64, 128}, {255, 255}, 1.0f, {{60, {80, 81, 83, 84, 85}}}},
    {"interpolation tie to even", {0, 0}, {2, 1}, {255, 255}, 0.0f, {{0, {0, 1, 1}}}},
    {"straight points", {0, 0}, {128, 128}, {255, 255}, 0.0f, {{0, {0, 1, 2}}, {127, {127, 128, 129}}}},
};

TEST(SmoothCurve, DrawsTheSmoothedPolyline) {
    for (const Case &c : kCases) {
        TLevelTable t;
        ASSERT_EQ(SmoothCurve(c.Black, c.Middle, c.White, t, c.Param), 0) << c.Name;
        for (const Entries &run : c.Expected) EXPECT_TRUE(HasEntries(t, run)) << c.Name;
        // Only the end points are required exactly, as averaging lowers the corner at the middle
        // point.
        EXPECT_EQ(t[c.Black.X], c.Black.Y) << c.Name;
        EXPECT_EQ(t[c.White.X], c.White.Y) << c.Name;
    }
}

}  // namespace
}  // namespace tintora
