#include "curves/TTRCurves.h"

#include <gtest/gtest.h>

#include <cstring>

#include "curves/TTRBezierCurve.h"

namespace tintora {
namespace {

TEST(CurveSelection, DefaultIsBezier) {
    SetDefaultCurve();
    EXPECT_EQ(CurveSetting.CurveType, 1u);
    EXPECT_EQ(CurveSetting.Param, 0.0f);
    TLevelTable drawn, bezier;
    BuildToneCurve({0, 0}, {64, 128}, {255, 255}, drawn);
    BezierCurve({0, 0}, {64, 128}, {255, 255}, bezier);
    EXPECT_EQ(0, std::memcmp(drawn, bezier, 256));
}

TEST(CurveSelection, UnknownFamilyLeavesTheTable) {
    for (uint32_t family : {0u, 6u, 9u, 0xFFFFFFFFu}) {
        CurveSetting = TCurveSetting{family, 0.5f};
        TLevelTable t;
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i * 7 + 3);
        BuildToneCurve({0, 0}, {64, 128}, {255, 255}, t);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], static_cast<uint8_t>(i * 7 + 3)) << family;
    }
    SetDefaultCurve();
}

TEST(CurveSelection, BezierIgnoresTheParameter) {
    TLevelTable a, b;
    CurveSetting = TCurveSetting{ctBezier, 0.0f};
    BuildToneCurve({0, 0}, {64, 128}, {255, 255}, a);
    CurveSetting = TCurveSetting{ctBezier, 0.9f};
    BuildToneCurve({0, 0}, {64, 128}, {255, 255}, b);
    EXPECT_EQ(0, std::memcmp(a, b, 256));
    SetDefaultCurve();
}

}  // namespace
}  // namespace tintora
