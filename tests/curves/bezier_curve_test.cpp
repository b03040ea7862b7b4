#include "curves/TTRBezierCurve.h"

#include <gtest/gtest.h>

#include "tables/MathProcs.h"

namespace tintora {
namespace {

TEST(BezierCurve, BendsThroughTheMiddlePoint) {
    TLevelTable t;
    BezierCurve({0, 0}, {64, 128}, {255, 255}, t);
    const int head[] = {2, 4, 6, 9, 11, 14};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], head[i]) << "entry " << i;
    const int middle[] = {123, 125, 126, 127, 129, 130, 131, 132, 133, 135};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[60 + i], middle[i]) << "entry " << 60 + i;
    EXPECT_EQ(t[255], 255);
}

TEST(BezierCurve, StraightPointsGiveTheIdentity) {
    TLevelTable t;
    BezierCurve({0, 0}, {128, 128}, {255, 255}, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << "entry " << i;
}

TEST(BezierCurve, OutsideTheEndPointsKeepsTheLevelMap) {
    TLevelTable t, map;
    BezierCurve({20, 10}, {100, 170}, {230, 240}, t);
    LinearLevelMap(20, 10, 230, 240, map);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t[i], map[i]) << "entry " << i;
    for (int i = 230; i < 256; ++i) EXPECT_EQ(t[i], map[i]) << "entry " << i;
    EXPECT_EQ(t[11], 0);
    EXPECT_EQ(t[12], 1);
    EXPECT_EQ(t[230], 240);
    EXPECT_EQ(t[244], 255);
}

// Where the curve rises above 255 or dips below 0 its levels are held there,
// not wrapped.
TEST(BezierCurve, ClampsBeforeTruncating) {
    TLevelTable t;
    BezierCurve({0, 0}, {10, 255}, {255, 255}, t);
    EXPECT_EQ(t[9], 254);
    for (int i = 10; i < 256; ++i) ASSERT_EQ(t[i], 255) << "entry " << i;
    BezierCurve({0, 0}, {240, 10}, {255, 255}, t);
    for (int i = 0; i < 238; ++i) ASSERT_EQ(t[i], 0) << "entry " << i;
    EXPECT_EQ(t[238], 2);
}

// Levels that the sampling step decides: the step is accumulated in extended
// precision, and a step of 0.001 rounded to a double moves each of these
// entries by one.
TEST(BezierCurve, ExtendedStepDecidesTheseLevels) {
    struct Case {
        TIntPoint Black, Middle, White;
        int Entry, Level;
    };
    const Case cases[] = {
        {{0, 0}, {61, 24}, {215, 255}, 30, 5},
        {{0, 0}, {19, 27}, {255, 255}, 29, 39},
        {{20, 0}, {189, 153}, {255, 255}, 102, 70},
        {{40, 0}, {68, 207}, {235, 255}, 54, 138},
    };
    for (const Case &c : cases) {
        TLevelTable t;
        BezierCurve(c.Black, c.Middle, c.White, t);
        EXPECT_EQ(t[c.Entry], c.Level) << c.Middle.X << "," << c.Middle.Y << " entry " << c.Entry;
    }
}

}  // namespace
}  // namespace tintora
