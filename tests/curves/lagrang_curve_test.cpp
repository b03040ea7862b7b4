/*
 * Checks the Lagrange curve against stretches of table entries worked out beforehand. Each case
 * names three points and the runs to compare, and the middle point must be met exactly. Further
 * tests pin down the overshoot near the white point and the straight line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "curves/CurveChecks.h"
#include "curves/TTRLagrangCurve.h"

namespace tintora {
namespace {

using test::Entries;
using test::HasEntries;

// Both ends are included: Run(190, 255, 255) holds 66 entries.
Entries Run(int first, int last, int value) {
    return {first, std::vector<int>(last - first + 1, value)};
}

using Case = test::CurveCase<>;

// The first parabola is about 2.335x - x * x / 191. It reaches 254.66 at level 190, which rounds
// to 255, so the white run starts there and not at 189.
const Case kCases[] = {
    // The parabola passes 255 on its way to its peak.
    {"bending down",
     {0, 0},
     {64, 128},
     {255, 255},
     {{60, {121, 123, 125, 126, 128, 130, 131, 133, 135, 136}}, Run(190, 255, 255), {0, {0, 2, 5, 7}}}},
    // Negative between the black and the middle point.
    {"bending up", {0, 0}, {192, 96}, {255, 255}, {Run(0, 129, 0), {190, {92, 94, 96, 98, 100}}}},
    {"flat outside the end points",
     {10, 20},
     {100, 180},
     {240, 250},
     {Run(0, 10, 20), {11, {22}}, Run(239, 255, 250)}},
};

TEST(LagrangCurve, FollowsTheParabolaThroughThePoints) {
    for (const Case &c : kCases) {
        TLevelTable t;
        ASSERT_EQ(LagrangCurve(c.Black, c.Middle, c.White, t), 0) << c.Name;
        for (const Entries &run : c.Expected) EXPECT_TRUE(HasEntries(t, run)) << c.Name;
        EXPECT_EQ(t[c.Middle.X], c.Middle.Y) << c.Name;
    }
}

// The parabola is 250.27 at 191 and 250.53 at 192, so rounding puts the first entry above 250 at
// 192; it falls back to 250.27 at 239.
TEST(LagrangCurve, OvershootsTheWhiteLevelBeforeItsPoint) {
    TLevelTable t;
    ASSERT_EQ(LagrangCurve({10, 20}, {100, 180}, {240, 250}, t), 0);
    for (int i = 192; i <= 238; ++i) EXPECT_GT(t[i], 250) << "entry " << i;
    EXPECT_LE(t[191], 250);
}

TEST(LagrangCurve, StraightPointsGiveTheIdentity) {
    TLevelTable t;
    ASSERT_EQ(LagrangCurve({0, 0}, {128, 128}, {255, 255}, t), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << "entry " << i;
}

}  // namespace
}  // namespace tintora
