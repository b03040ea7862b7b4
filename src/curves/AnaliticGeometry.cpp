/*
 * Solves line and circle problems as quadratics in one coordinate. A line is held as implicit
 * coefficients, and intersections, points on a circle and tangent points all substitute into the
 * circle's equation and hand three coefficients to SolveQuadratic. Where points are returned,
 * outputs preset to NaN stand for a missing root, while TCircle::YAt and XAt pass the success flag
 * on.
 */
#include "curves/AnaliticGeometry.h"

#include <cmath>
#include <limits>

#include "common/Extended.h"

namespace tintora {

namespace {

// Every expression of the kit is evaluated in the 80-bit extended format and
// only its result is rounded to float64 where it is stored.
using Ext = Extended;

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TDoublePoint DoublePoint(double x, double y) {
    return TDoublePoint{x, y};
}

TDoublePoint IntToDoublePoint(const TIntPoint &p) {
    return TDoublePoint{static_cast<double>(p.X), static_cast<double>(p.Y)};
}

double Distance(const TDoublePoint &p1, const TDoublePoint &p2) {
    const Ext dx = Ext(p1.X) - p2.X;
    const Ext dy = Ext(p1.Y) - p2.Y;
    return static_cast<double>(extended::Sqrt(dx * dx + dy * dy));
}

double SqrLength(const TDoublePoint &p) {
    return static_cast<double>(Ext(p.X) * p.X + Ext(p.Y) * p.Y);
}

bool SolveQuadratic(double &x1, double &x2, double a, double b, double c) {
    // Written as a negated <= so that a NaN coefficient also counts as having no roots.
    if (!(Ext(4.0L) * a * c <= Ext(b) * b)) return false;
    const Ext root = extended::Sqrt(Ext(b) * b - Ext(4.0L) * a * c);
    // With a > 0, as in the calls here, x1 is the larger root: x^2 - 6x + 8 gives root 2, x1 = (2
    // + 6) / 2 = 4 and x2 = (6 - 2) / 2 = 2.
    x1 = static_cast<double>((root - b) / 2.0L / a);
    x2 = static_cast<double>((-Ext(b) - root) / 2.0L / a);
    return true;
}

TDoublePoint LeftmostPoint(const TDoublePoint &p1, const TDoublePoint &p2) {
    return p1.X >= p2.X ? p2 : p1;
}

// A NaN in q1 or q2 makes the comparison false, so q1 is returned: an undefined q1 stays visible
// to the caller, an undefined q2 is passed over.
TDoublePoint NearestPoint(const TDoublePoint &p, const TDoublePoint &q1, const TDoublePoint &q2) {
    return Distance(p, q2) <= Distance(p, q1) ? q2 : q1;
}

TDoublePoint PointAtDistance(const TDoublePoint &p, const TDoublePoint &q1, const TDoublePoint &q2,
                             double d) {
    const Ext miss1 = extended::Fabs(Ext(Distance(p, q1)) - d);
    const Ext miss2 = extended::Fabs(Ext(Distance(p, q2)) - d);
    return miss1 >= miss2 ? q2 : q1;
}

void TLine::Assign(const TDoublePoint &p1, const TDoublePoint &p2) {
    A = static_cast<double>(Ext(p2.Y) - p1.Y);
    B = static_cast<double>(Ext(p1.X) - p2.X);
    // Uses the A and B already stored, so it must come last. Points (0, 10) and (100, 60) give A =
    // 50, B = -100, C = 1000, and YAt(20) = 20.
    C = static_cast<double>(-Ext(p1.X) * A - Ext(p1.Y) * B);
}

TLine TLine::Create(const TDoublePoint &p1, const TDoublePoint &p2) {
    TLine line;
    line.Assign(p1, p2);
    return line;
}

TLine TLine::CreatePerpendicular(const TLine &line, const TDoublePoint &p) {
    TLine perpendicular;
    perpendicular.A = -line.B;
    perpendicular.B = line.A;
    // Chosen so that p cancels to zero in the new equation -B*x + A*y + C = 0.
    perpendicular.C = static_cast<double>(Ext(line.B) * p.X - Ext(line.A) * p.Y);
    return perpendicular;
}

double TLine::Slope() const {
    return static_cast<double>(-Ext(A) / B);
}
double TLine::YIntercept() const {
    return static_cast<double>(-Ext(C) / B);
}
// With XIntercept this gives the line as x = InverseSlope * y + XIntercept, a form that still
// holds for a vertical line.
double TLine::InverseSlope() const {
    return static_cast<double>(-Ext(B) / A);
}
double TLine::XIntercept() const {
    return static_cast<double>(-Ext(C) / A);
}
double TLine::YAt(double x) const {
    return static_cast<double>(-(Ext(A) * x + C) / B);
}
double TLine::XAt(double y) const {
    return static_cast<double>(-(Ext(B) * y + C) / A);
}

void TLine::CircleIntersection(const TDoublePoint &center, double radius, TDoublePoint &p1,
                               TDoublePoint &p2) const {
    // Putting y = k * x + m into the circle's equation leaves a quadratic in x. Its leading term k
    // * k + 1 is at least 1, so p1 is the right-hand point.
    const double k = Slope();
    const double m = YIntercept();
    double x1 = kUndefined, x2 = kUndefined;
    SolveQuadratic(x1, x2, static_cast<double>(Ext(k) * k + 1.0L),
                   static_cast<double>(2.0L * ((Ext(m) - center.Y) * k - center.X)),
                   static_cast<double>(Ext(m) * m + SqrLength(center) - Ext(2.0L) * m * center.Y -
                                       Ext(radius) * radius));
    p1 = TDoublePoint{x1, YAt(x1)};
    p2 = TDoublePoint{x2, YAt(x2)};
}

TLineSegment TLineSegment::Create(const TDoublePoint &p1, const TDoublePoint &p2) {
    TLineSegment segment;
    segment.Assign(p1, p2);
    segment.P1 = p1;
    segment.P2 = p2;
    return segment;
}

TDoublePoint TLineSegment::Midpoint() const {
    return TDoublePoint{static_cast<double>((Ext(P1.X) + P2.X) / 2.0L),
                        static_cast<double>((Ext(P1.Y) + P2.Y) / 2.0L)};
}

TCircle TCircle::Create(const TDoublePoint &p, double centerX, double centerY) {
    TCircle circle;
    circle.Center = TDoublePoint{centerX, centerY};
    circle.Radius = Distance(circle.Center, p);
    return circle;
}

bool TCircle::YAt(double x, double &y1, double &y2) const {
    // For centre (3, 4), radius 5 and x = 3 this solves y^2 - 8y - 9 = 0, giving y1 = 9 and y2 =
    // -1.
    return SolveQuadratic(y1, y2, 1.0, static_cast<double>(Ext(-2.0L) * Center.Y),
                          static_cast<double>(Ext(x) * x + SqrLength(Center) - Ext(2.0L) * x * Center.X -
                                              Ext(Radius) * Radius));
}

bool TCircle::XAt(double y, double &x1, double &x2) const {
    return SolveQuadratic(x1, x2, 1.0, static_cast<double>(Ext(-2.0L) * Center.X),
                          static_cast<double>(Ext(y) * y + SqrLength(Center) - Ext(2.0L) * y * Center.Y -
                                              Ext(Radius) * Radius));
}

void TCircle::TangentPoints(const TDoublePoint &p, TDoublePoint &t1, TDoublePoint &t2) const {
    const double d = Distance(Center, p);
    // Length of the tangent from p: the touching points also lie on the
    // circle about p of this radius, hence on the common chord
    // x = m + k * y of the two circles.
    const double t = static_cast<double>(extended::Sqrt(Ext(d) * d - Ext(Radius) * Radius));
    const double k = static_cast<double>((Ext(Center.Y) - p.Y) / (Ext(p.X) - Center.X));
    // Subtracting the two circle equations cancels the squares and leaves the chord. Centre (0,
    // 0), radius 3 and p = (5, 0) give t = 4, k = 0, m = 1.8, hence ordinates 2.4 and -2.4.
    const double m =
        static_cast<double>((Ext(SqrLength(p)) - SqrLength(Center) + Ext(Radius) * Radius - Ext(t) * t) /
                            2.0L / (Ext(p.X) - Center.X));
    double y1 = kUndefined, y2 = kUndefined;
    SolveQuadratic(y1, y2, static_cast<double>(Ext(k) * k + 1.0L),
                   static_cast<double>(2.0L * ((Ext(m) - Center.X) * k - Center.Y)),
                   static_cast<double>(Ext(m) * m + SqrLength(Center) - Ext(2.0L) * Center.X * m -
                                       Ext(Radius) * Radius));
    // Of the circle's two points at each ordinate, the touching one is at the
    // tangent's length from p.
    const auto touching = [&](double y) {
        // XAt leaves these as NaN when y is NaN or rounding has put it beyond the circle's top or
        // bottom, so the point comes out undefined.
        double right = kUndefined, left = kUndefined;
        XAt(y, right, left);
        return PointAtDistance(p, TDoublePoint{right, y}, TDoublePoint{left, y}, t);
    };
    t1 = touching(y1);
    t2 = touching(y2);
}

}  // namespace tintora
