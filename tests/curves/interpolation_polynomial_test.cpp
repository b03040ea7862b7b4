/*
 * Tests the polynomial through a list of points, both as a single value and as a full table.
 * LagrangeValue serves as the reference for LagrangeTable once repeated abscissas have been
 * removed by hand. Outside the end points the table does not follow the polynomial but holds the
 * level of the nearer end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "curves/CurveChecks.h"
#include "curves/InterpolationPolynomial.h"

namespace tintora {
namespace {

using test::SameTables;

TEST(InterpolationPolynomial, NoPointsIsRefusedAndWritesNothing) {
    const TIntPoint p[1] = {{10, 20}};
    TLevelTable t;
    std::memset(t, 0x5A, sizeof t);
    EXPECT_EQ(LagrangeTable(p, 0, t), kInvalidArg);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 0x5A) << "entry " << i;
}

TEST(InterpolationPolynomial, ValueIsClampedThenRounded) {
    // The cubic through these points: p(x) = x^3 / 2 - 3x^2 + 5x/2 + 1.
    const TIntPoint p[4] = {{0, 1}, {1, 1}, {2, -2}, {8, 85}};
    // At 3 the cubic gives 13.5 - 27 + 7.5 + 1 = -5, which becomes 0; at 20 it gives 2851, which
    // becomes 255. At 7 it is exactly 43.
    struct Case {
        uint16_t X;
        int Expected;
    } cases[] = {{0, 1}, {2, 0}, {3, 0}, {5, 1}, {7, 43}, {8, 85}, {20, 255}};
    for (const Case &c : cases) EXPECT_EQ(LagrangeValue(p, 4, c.X), c.Expected) << "x " << c.X;
    const TIntPoint half[2] = {{0, 0}, {2, 1}};
    EXPECT_EQ(LagrangeValue(half, 2, 1), 0) << "0.5 goes to the even neighbour";
    const TIntPoint threeHalves[2] = {{0, 1}, {2, 2}};
    EXPECT_EQ(LagrangeValue(threeHalves, 2, 1), 2) << "1.5 goes to the even neighbour";
}

TEST(InterpolationPolynomial, RepeatedAbscissaCountsItsFirstPointOnly) {
    struct Case {
        const char *Name;
        std::vector<TIntPoint> Points, Distinct;
    } cases[] = {
        {"black and middle at one level", {{10, 20}, {10, 200}, {200, 255}}, {{10, 20}, {200, 255}}},
        {"middle and white at one level", {{10, 20}, {200, 100}, {200, 255}}, {{10, 20}, {200, 100}}},
        {"all three at one level", {{50, 20}, {50, 100}, {50, 255}}, {{50, 20}}},
    };
    // The polynomial uses the distinct points, but the flat ends use the full list. In the second
    // case the polynomial gives 100 at level 200, yet the table must show 255 there.
    for (const Case &c : cases) {
        TLevelTable t, expected;
        ASSERT_EQ(LagrangeTable(c.Points.data(), 3, t), 0) << c.Name;
        for (int x = 0; x < 256; ++x)
            expected[x] = LagrangeValue(c.Distinct.data(), static_cast<uint16_t>(c.Distinct.size()),
                                        static_cast<uint16_t>(x));
        // The black side is tested first.
        for (int x = c.Points.back().X; x < 256; ++x) expected[x] = static_cast<uint8_t>(c.Points.back().Y);
        // Must run after the white side, so that black wins where both apply: with all points at
        // 50, entry 50 is 20 and entry 51 is 255.
        for (int x = 0; x <= c.Points.front().X; ++x) expected[x] = static_cast<uint8_t>(c.Points.front().Y);
        EXPECT_TRUE(SameTables(t, expected)) << c.Name;
    }
}

}  // namespace
}  // namespace tintora
