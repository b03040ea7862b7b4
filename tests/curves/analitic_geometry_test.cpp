/*
 * Checks the plane geometry of lines, segments, circles and quadratic roots on figures small
 * enough to work out by hand. Results that come out exact in a double are compared for equality,
 * and points are compared through ExpectPoint with a small tolerance. Where a function returns two
 * answers, the tests also fix which one comes first, and where there is no answer they fix what
 * becomes of the output arguments.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "curves/AnaliticGeometry.h"

namespace tintora {
namespace {

// The tolerance is absolute, so it suits coordinates of ordinary size. A NaN coordinate fails,
// since no comparison with it holds.
void ExpectPoint(const TDoublePoint &p, double x, double y, const char *what) {
    EXPECT_NEAR(p.X, x, 1e-12) << what;
    EXPECT_NEAR(p.Y, y, 1e-12) << what;
}

// The coefficients are A = y2 - y1 = 4 and B = x1 - x2 = -2, and the slope is -A / B = 2. The
// signs matter to code that reads A and B directly, as the opposite pair describes the same line.
TEST(AnaliticGeometry, LineThroughTwoPoints) {
    const TLine line = TLine::Create(DoublePoint(0, 0), DoublePoint(2, 4));
    EXPECT_EQ(line.A, 4.0);
    EXPECT_EQ(line.B, -2.0);
    EXPECT_EQ(line.C, 0.0);
    EXPECT_EQ(line.Slope(), 2.0);
    EXPECT_EQ(line.YIntercept(), 0.0);
    EXPECT_EQ(line.YAt(3), 6.0);
    EXPECT_EQ(line.XAt(6), 3.0);
    EXPECT_EQ(line.InverseSlope(), 0.5);
    EXPECT_EQ(TLine::CreatePerpendicular(line, DoublePoint(0, 0)).Slope(), -0.5);

    // A line off the origin, y = 7 - 2x, so that the intercepts are not zero: it meets the x axis
    // at 7 / 2 = 3.5.
    const TLine offset = TLine::Create(DoublePoint(1, 5), DoublePoint(3, 1));
    EXPECT_EQ(offset.Slope(), -2.0);
    EXPECT_EQ(offset.YIntercept(), 7.0);
    EXPECT_EQ(offset.XIntercept(), 3.5);
    // The slope is -1 / -2 = 0.5, and through (1, 5) the line is y = 0.5x + 4.5.
    const TLine normal = TLine::CreatePerpendicular(offset, DoublePoint(1, 5));
    EXPECT_EQ(normal.Slope(), 0.5);
    EXPECT_EQ(normal.YAt(1), 5.0) << "the perpendicular passes through its point";
}

TEST(AnaliticGeometry, SegmentKeepsItsEndPoints) {
    const TLineSegment s = TLineSegment::Create(DoublePoint(1, 2), DoublePoint(5, 10));
    ExpectPoint(s.P1, 1, 2, "P1");
    ExpectPoint(s.P2, 5, 10, "P2");
    ExpectPoint(s.Midpoint(), 3, 6, "midpoint");
    EXPECT_EQ(s.Slope(), 2.0) << "a segment is its line too";
}

// On y = x the circle x² + y² = 2 gives x = 1 and x = -1, and the point with the larger x comes
// first. The radius is a rounded root, hence the tolerance.
TEST(AnaliticGeometry, LineMeetsCircle) {
    TDoublePoint p1{}, p2{};
    TLine::Create(DoublePoint(0, 0), DoublePoint(1, 1))
        .CircleIntersection(DoublePoint(0, 0), std::sqrt(2.0), p1, p2);
    ExpectPoint(p1, 1, 1, "first intersection");
    ExpectPoint(p2, -1, -1, "second intersection");
}

TEST(AnaliticGeometry, CircleOrdinatesAndAbscissas) {
    // The first argument is a point on the circle and the other two are the centre: (3, 4) lies 5
    // from the origin.
    const TCircle c = TCircle::Create(DoublePoint(3, 4), 0, 0);
    EXPECT_EQ(c.Radius, 5.0);
    double y1 = 0, y2 = 0;
    ASSERT_TRUE(c.YAt(3, y1, y2));
    EXPECT_EQ(y1, 4.0);
    EXPECT_EQ(y2, -4.0);
    // Marker values show that a failed call leaves both outputs alone. At x = 6 the circle of
    // radius 5 has no point, as 25 - 36 is negative.
    y1 = y2 = 99;
    EXPECT_FALSE(c.YAt(6, y1, y2));
    EXPECT_EQ(y1, 99.0);
    EXPECT_EQ(y2, 99.0);
    double x1 = 0, x2 = 0;
    ASSERT_TRUE(c.XAt(-4, x1, x2));
    EXPECT_EQ(x1, 3.0);
    EXPECT_EQ(x2, -3.0);
}

// The touching points lie at x = r² / d = 25 / 10 = 2.5 and y = ±sqrt(25 - 6.25). The upper one
// comes first from either side, so callers can rely on height and not on a sense of rotation.
TEST(AnaliticGeometry, TangentPointsFromOutside) {
    const TCircle c = TCircle::Create(DoublePoint(5, 0), 0, 0);
    TDoublePoint t1{}, t2{};
    c.TangentPoints(DoublePoint(10, 0), t1, t2);
    ExpectPoint(t1, 2.5, std::sqrt(18.75), "upper touching point first");
    ExpectPoint(t2, 2.5, -std::sqrt(18.75), "lower touching point");

    // From the left the touching points are the circle's left ones.
    c.TangentPoints(DoublePoint(-10, 0), t1, t2);
    ExpectPoint(t1, -2.5, std::sqrt(18.75), "upper, from the left");
    ExpectPoint(t2, -2.5, -std::sqrt(18.75), "lower, from the left");

    // From inside there is no tangent.
    c.TangentPoints(DoublePoint(1, 1), t1, t2);
    // Unlike the circle's YAt, this call reports failure through its outputs: the points from the
    // previous call are replaced by NaN.
    EXPECT_TRUE(std::isnan(t1.X) && std::isnan(t2.X));
}

// A double root counts as success and fills both outputs. For 2, -2, -12 the discriminant is 4 +
// 96 = 100, so the roots are (2 + 10) / 4 = 3 and (2 - 10) / 4 = -2, larger first.
TEST(AnaliticGeometry, QuadraticRoots) {
    double x1 = 0, x2 = 0;
    ASSERT_TRUE(SolveQuadratic(x1, x2, 1, -2, 1));
    EXPECT_EQ(x1, 1.0);
    EXPECT_EQ(x2, 1.0);
    ASSERT_TRUE(SolveQuadratic(x1, x2, 2, -2, -12));
    EXPECT_EQ(x1, 3.0);
    EXPECT_EQ(x2, -2.0);
    x1 = x2 = 7;
    EXPECT_FALSE(SolveQuadratic(x1, x2, 1, 0, 1));
    EXPECT_EQ(x1, 7.0);
    EXPECT_EQ(x2, 7.0);
}

TEST(AnaliticGeometry, IntermediatesAreExtended) {
    // The squares overflow a double but not the extended format.
    EXPECT_DOUBLE_EQ(Distance(DoublePoint(0, 0), DoublePoint(3e200, 4e200)), 5e200);
    double x1 = 0, x2 = 0;
    // Here b² is 4e400, beyond a double's range of about 1.8e308. In plain double arithmetic the
    // discriminant would be infinite and neither root would come out right.
    ASSERT_TRUE(SolveQuadratic(x1, x2, 1, -2e200, 0));
    EXPECT_EQ(x1, 2e200);
    EXPECT_EQ(x2, 0.0);
}

// The points a and b share their x and their distance from o, so only the tie rule separates them.
// The last two rows look for the distance nearest the given one: for 2.9 the gaps are 0.1 and 1.9,
// for 1.9 they are 1.1 and 0.9.
TEST(AnaliticGeometry, TiesGoToTheSecondCandidate) {
    const TDoublePoint a = DoublePoint(1, 5), b = DoublePoint(1, -5), o = DoublePoint(0, 0);
    struct Case {
        const char *Name;
        TDoublePoint Result, Expected;
    } cases[] = {
        {"leftmost, tie", LeftmostPoint(a, b), b},
        {"leftmost", LeftmostPoint(DoublePoint(0, 9), b), DoublePoint(0, 9)},
        {"leftmost, second left", LeftmostPoint(a, DoublePoint(0, 9)), DoublePoint(0, 9)},
        {"nearest, tie", NearestPoint(o, a, b), b},
        {"nearest", NearestPoint(o, a, DoublePoint(9, 9)), a},
        {"at distance, tie", PointAtDistance(o, a, b, 3), b},
        {"at distance", PointAtDistance(o, DoublePoint(3, 0), DoublePoint(1, 0), 2.9), DoublePoint(3, 0)},
        {"at distance, second closer", PointAtDistance(o, DoublePoint(3, 0), DoublePoint(1, 0), 1.9),
         DoublePoint(1, 0)},
    };
    for (const Case &c : cases) ExpectPoint(c.Result, c.Expected.X, c.Expected.Y, c.Name);
}

TEST(AnaliticGeometry, IntegerPointsConvertExactly) {
    // The smallest int is written as a difference because 2147483648 does not fit an int as a
    // literal. A double holds each 32-bit integer exactly, so both ends of the range must survive
    // unrounded.
    const TDoublePoint p = IntToDoublePoint(TIntPoint{-2147483647 - 1, 2147483647});
    EXPECT_EQ(p.X, -2147483648.0);
    EXPECT_EQ(p.Y, 2147483647.0);
    EXPECT_EQ(SqrLength(DoublePoint(3, 4)), 25.0);
}

}  // namespace
}  // namespace tintora
