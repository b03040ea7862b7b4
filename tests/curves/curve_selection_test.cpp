/*
 * Checks that BuildToneCurve picks the right builder for a setting and hands it the points and the
 * parameter unchanged. Each expected table comes from calling a family's builder directly, and the
 * two are compared byte for byte. Other tests cover what selection alone decides: the default
 * setting, family numbers that draw nothing and parameters that have no effect.
 */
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
    EXPECT_EQ(kDefaultCurve.CurveType, 1u);
    EXPECT_EQ(kDefaultCurve.Param, 0.0f);
    TLevelTable drawn, bezier;
    BuildToneCurve(kDefaultCurve, {0, 0}, {64, 128}, {255, 255}, drawn);
    BezierCurve({0, 0}, {64, 128}, {255, 255}, bezier);
    EXPECT_EQ(0, std::memcmp(drawn, bezier, 256));
}

// The numbers lie on both sides of the valid range 1 to 5, with the largest 32-bit value as the
// extreme.
TEST(CurveSelection, UnknownFamilyLeavesTheTable) {
    for (uint32_t family : {0u, 6u, 9u, 0xFFFFFFFFu}) {
        const TCurveSetting setting{family, 0.5f};
        TLevelTable t;
        // Because 7 is odd, the 256 entries are all different bytes (entry 36 is 255, entry 37
        // wraps to 6), so a stray write is unlikely to match by chance.
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i * 7 + 3);
        BuildToneCurve(setting, {0, 0}, {64, 128}, {255, 255}, t);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], static_cast<uint8_t>(i * 7 + 3)) << family;
    }
}

TEST(CurveSelection, BezierIgnoresTheParameter) {
    TLevelTable a, b;
    BuildToneCurve(TCurveSetting{ctBezier, 0.0f}, {0, 0}, {64, 128}, {255, 255}, a);
    BuildToneCurve(TCurveSetting{ctBezier, 0.9f}, {0, 0}, {64, 128}, {255, 255}, b);
    EXPECT_EQ(0, std::memcmp(a, b, 256));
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
    // Entry family - 1 pairs a number with its builder, so the order of the direct calls above
    // must follow the family numbers.
    for (uint32_t family = 1; family <= 5; ++family) {
        TLevelTable drawn;
        BuildToneCurve(TCurveSetting{family, param}, b, m, w, drawn);
        EXPECT_EQ(0, std::memcmp(drawn, direct[family - 1], 256)) << "family " << family;
    }
}

TEST(CurveSelection, LagrangeIgnoresTheParameter) {
    TLevelTable a, b;
    BuildToneCurve(TCurveSetting{ctLagrang, 0.7f}, {0, 0}, {64, 128}, {255, 255}, a);
    BuildToneCurve(TCurveSetting{ctLagrang, 0.0f}, {0, 0}, {64, 128}, {255, 255}, b);
    EXPECT_EQ(0, std::memcmp(a, b, 256));
}

// All three points lie on y = x; with parameter 0 the smooth family averages nothing, so both
// families must return each level itself.
TEST(CurveSelection, StraightPointsGiveTheIdentity) {
    for (const TCurveSetting setting : {TCurveSetting{ctLagrang, 0.0f}, TCurveSetting{ctSmooth, 0.0f}}) {
        TLevelTable t;
        BuildToneCurve(setting, {0, 0}, {128, 128}, {255, 255}, t);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << "family " << setting.CurveType << " entry " << i;
    }
}

}  // namespace
}  // namespace tintora
