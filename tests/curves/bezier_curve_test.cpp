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

TEST(BezierCurve, ClampsBeforeTruncating) {
    TLevelTable t;
    BezierCurve({0, 0}, {10, 255}, {255, 255}, t);
    for (int i = 0; i < 256; ++i) ASSERT_LE(t[i], 255);
    EXPECT_EQ(t[200], 255);
}

}  // namespace
}  // namespace tintora
