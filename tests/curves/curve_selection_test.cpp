#include "curves/TTRCurves.h"

#include <gtest/gtest.h>

#include <cstring>

#include "curves/TTRBezierCurve.h"
#include "curves/TTRCircleCurve.h"
#include "curves/TTRLagrangCurve.h"
#include "curves/TTROrvelCurve.h"
#include "curves/TTRSmoothCurve.h"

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

TEST(CurveSelection, EachFamilyDrawsWithItsBuilder) {
    const TIntPoint b{10, 20}, m{100, 180}, w{240, 250};
    const float param = 0.4f;
    TLevelTable direct[5];
    BezierCurve(b, m, w, direct[0]);
    SmoothCurve(b, m, w, direct[1], param);
    LagrangCurve(b, m, w, direct[2]);
    OrvelCurve(b, m, w, direct[3], param);
    CircleCurve(b, m, w, direct[4], static_cast<double>(param));
    for (uint32_t family = 1; family <= 5; ++family) {
        CurveSetting = TCurveSetting{family, param};
        TLevelTable drawn;
        BuildToneCurve(b, m, w, drawn);
        EXPECT_EQ(0, std::memcmp(drawn, direct[family - 1], 256)) << "family " << family;
    }
    SetDefaultCurve();
}

TEST(CurveSelection, LagrangeIgnoresTheParameter) {
    TLevelTable a, b;
    CurveSetting = TCurveSetting{ctLagrang, 0.7f};
    BuildToneCurve({0, 0}, {64, 128}, {255, 255}, a);
    CurveSetting = TCurveSetting{ctLagrang, 0.0f};
    BuildToneCurve({0, 0}, {64, 128}, {255, 255}, b);
    EXPECT_EQ(0, std::memcmp(a, b, 256));
    SetDefaultCurve();
}

TEST(CurveSelection, StraightPointsGiveTheIdentity) {
    for (const TCurveSetting setting : {TCurveSetting{ctLagrang, 0.0f}, TCurveSetting{ctSmooth, 0.0f}}) {
        CurveSetting = setting;
        TLevelTable t;
        BuildToneCurve({0, 0}, {128, 128}, {255, 255}, t);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << "family " << setting.CurveType << " entry " << i;
    }
    SetDefaultCurve();
}

}  // namespace
}  // namespace tintora
