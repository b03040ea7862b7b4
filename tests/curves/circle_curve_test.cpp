#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/CurveChecks.h"
#include "curves/TTRCircleCurve.h"
#include "tables/MathProcs.h"

namespace tintora {
namespace {

using test::Entries;
using test::HasEntries;
using test::SameTables;

using Case = test::CurveCase<double>;

const Case kCases[] = {
    {"middle above the chord: upper arc",
     {0, 0},
     {64, 128},
     {255, 255},
     0.5,
     {{1, {2, 4, 6}}, {61, {124, 125, 126}}, {65, {129, 130, 131}}, {250, {251, 252, 253, 253, 254}}}},
    {"middle below the chord: lower arc",
     {0, 0},
     {192, 96},
     {255, 255},
     0.5,
     {{189, {92, 93, 94}}, {193, {97, 98, 99}}, {250, {240, 243, 246, 249, 252}}}},
    // Beyond the end points the tangent lines continue, clamped.
    {"tangents continue",
     {10, 20},
     {100, 180},
     {240, 250},
     0.5,
     {{0, {1, 3, 4, 6}}, {251, {255, 255, 255, 255, 255}}}},
    // Levels that pi decides: with pi rounded to a double each of these
    // middle entries comes out one lower, and the last one higher.
    {"pi decides the middle level", {0, 0}, {34, 189}, {215, 255}, 0.5, {{33, {187, 189, 190}}}},
    {"pi decides a small arc's level", {0, 0}, {88, 96}, {215, 255}, 0.1, {{87, {94, 96, 97}}}},
    {"pi decides the level at white", {0, 0}, {103, 126}, {215, 255}, 0.9, {{214, {253, 254, 255}}}},
};

TEST(CircleCurve, ArcBetweenTangents) {
    for (const Case &c : kCases) {
        TLevelTable t;
        CircleCurve(c.Black, c.Middle, c.White, t, c.Param);
        for (const Entries &run : c.Expected) EXPECT_TRUE(HasEntries(t, run)) << c.Name;
    }
}

TEST(CircleCurve, ParameterZeroGivesTheContinuedPolyline) {
    const TIntPoint shapes[][3] = {
        {{0, 0}, {64, 128}, {255, 255}},
        {{0, 0}, {192, 96}, {255, 255}},
        {{10, 20}, {100, 180}, {240, 250}},
        {{30, 200}, {90, 40}, {250, 100}},
    };
    for (const auto &s : shapes) {
        TLevelTable t, polyline;
        CircleCurve(s[0], s[1], s[2], t, 0.0);
        test::FlooredPolyline(s[0], s[1], s[2], polyline);
        // Rounding down a level computed through angles can land one below
        // an exact integer, never above it.
        for (int i = 0; i < 256; ++i) {
            EXPECT_LE(t[i], polyline[i]) << "middle " << s[1].X << " entry " << i;
            EXPECT_GE(t[i] + 1, polyline[i]) << "middle " << s[1].X << " entry " << i;
        }
    }
}

struct Shape {
    const char *Name;
    TIntPoint Black, Middle, White;
    double Param;
};

TEST(CircleCurve, VerticalBisectorGivesNoCircle) {
    const Shape cases[] = {
        {"symmetric peak, bisector within 0.01 of vertical", {0, 0}, {128, 200}, {255, 0}, 0.0},
        // Both lines of the corner are the chord; the bisector of the
        // straight angle is the vertical.
        {"three points on one level", {0, 100}, {100, 100}, {200, 100}, 0.0},
    };
    for (const Shape &c : cases) {
        TLevelTable first;
        CircleCurve(c.Black, c.Middle, c.White, first, 0.0);
        for (double param : {0.25, 0.5, 1.0}) {
            TLevelTable t;
            CircleCurve(c.Black, c.Middle, c.White, t, param);
            EXPECT_TRUE(SameTables(t, first)) << c.Name << " param " << param;
        }
    }
}

TEST(CircleCurve, FallsBackToTheStraightMap) {
    const Shape cases[] = {
        {"touching point outside the range", {71, 9}, {94, 112}, {237, 124}, 0.75},
        {"middle left of the black point", {100, 20}, {50, 120}, {200, 220}, 0.5},
        {"middle right of the white point", {10, 20}, {250, 120}, {200, 220}, 0.5},
        {"middle at the black point's abscissa", {40, 20}, {40, 120}, {200, 220}, 0.5},
        {"middle at the white point's abscissa", {40, 20}, {200, 120}, {200, 220}, 0.5},
        {"black point inside the circle", {0, 0}, {3, 200}, {255, 255}, 1.0},
        {"white point inside the circle", {0, 0}, {250, 40}, {255, 255}, 1.0},
        {"parameter far above 1", {0, 0}, {64, 128}, {255, 255}, 40.0},
        {"infinite parameter", {0, 0}, {64, 128}, {255, 255}, HUGE_VAL},
    };
    for (const Shape &c : cases) {
        TLevelTable t, map;
        CircleCurve(c.Black, c.Middle, c.White, t, c.Param);
        LinearLevelMap(static_cast<uint8_t>(c.Black.X), static_cast<uint8_t>(c.Black.Y),
                       static_cast<uint8_t>(c.White.X), static_cast<uint8_t>(c.White.Y), map);
        EXPECT_TRUE(SameTables(t, map)) << c.Name;
    }
}

TEST(CircleCurve, NearlyVerticalTangentKeepsTheArcOfTheCorner) {
    // The tangent from the black point is within 0.01 of vertical: it drops
    // or climbs straight onto the circle, and the arc after it bends the way
    // the corner does, without a jump to the circle's other side.
    const Shape cases[] = {
        {"middle below the chord", {2, 174}, {14, 66}, {145, 31}, 0.493},
        {"middle above the chord", {65, 50}, {88, 235}, {235, 199}, 0.473},
    };
    for (const Shape &c : cases) {
        TLevelTable t;
        CircleCurve(c.Black, c.Middle, c.White, t, c.Param);
        EXPECT_EQ(t[c.Black.X], c.Black.Y) << c.Name;
        for (int i = c.Black.X + 1; i < c.White.X; ++i)
            EXPECT_NEAR(t[i + 1], t[i], 6) << c.Name << " entry " << i;
    }
}

}  // namespace
}  // namespace tintora
