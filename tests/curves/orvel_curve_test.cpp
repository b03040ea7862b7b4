/*
 * Checks the Orvel curve, which rounds the corner at the middle point with a circle sized by the
 * parameter. Each case compares short runs of entries near the places where the circle shows most.
 * The flat ends and the exact middle level are then required of every case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "curves/CurveChecks.h"
#include "curves/TTROrvelCurve.h"

namespace tintora {
namespace {

using test::Entries;
using test::HasEntries;

using Case = test::CurveCase<float>;

// The two cases bending up differ only in the parameter. At level 250 the straight line to white
// would give about 242; the smaller circle gives 241 and the largest 209, so a larger parameter
// bends the curve further from the line.
const Case kCases[] = {
    {"bending down, largest circle",
     {0, 0},
     {64, 128},
     {255, 255},
     1.0f,
     {{0, {0, 3, 6, 9}},
      {60, {123, 125, 126, 127, 128, 129, 130, 131, 132}},
      {250, {252, 253, 253, 254, 254, 255}}}},
    {"bending up, largest circle",
     {0, 0},
     {192, 96},
     {255, 255},
     1.0f,
     {{250, {209, 215, 220, 227, 237, 255}}}},
    {"bending up, smaller circle",
     {0, 0},
     {192, 96},
     {255, 255},
     0.3f,
     {{250, {241, 244, 247, 249, 252, 255}}}},
    // The black-side limit binds: the tangent from the black point is nearly
    // vertical.
    {"steep start", {23, 34}, {46, 166}, {172, 237}, 1.0f, {{23, {34, 109}}}},
};

TEST(OrvelCurve, RoundsTheCornerWithACircle) {
    for (const Case &c : kCases) {
        TLevelTable t;
        ASSERT_EQ(OrvelCurve(c.Black, c.Middle, c.White, t, c.Param), 0) << c.Name;
        for (const Entries &run : c.Expected) EXPECT_TRUE(HasEntries(t, run)) << c.Name;
        for (int i = 0; i <= c.Black.X; ++i) EXPECT_EQ(t[i], c.Black.Y) << c.Name << " entry " << i;
        // Starts at the white point itself, so its own entry is covered too.
        for (int i = c.White.X; i < 256; ++i) EXPECT_EQ(t[i], c.White.Y) << c.Name << " entry " << i;
        EXPECT_EQ(t[c.Middle.X], c.Middle.Y) << c.Name;
    }
}

}  // namespace
}  // namespace tintora
