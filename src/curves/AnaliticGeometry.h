// A small plane-geometry kit in the continuous plane of levels (x = input
// level, y = output level): points, lines, segments and circles. Values are
// float64; every expression is formed in extended precision and stored back
// as float64. Nothing here guards against degenerate input (a vertical line
// asked for its slope, a tangent from a point inside a circle): the caller
// avoids or detects it.
#pragma once

#include "curves/TTRCurves.h"

namespace tintora {

struct TDoublePoint {
    double X;
    double Y;
};

TDoublePoint DoublePoint(double x, double y);
TDoublePoint IntToDoublePoint(const TIntPoint &p);
double Distance(const TDoublePoint &p1, const TDoublePoint &p2);
double SqrLength(const TDoublePoint &p);

// The real roots of a*x^2 + b*x + c = 0 (a must not be 0), x1 the one with
// +sqrt. False when there are none; x1 and x2 are then not written.
bool SolveQuadratic(double &x1, double &x2, double a, double b, double c);

// Each returns its second candidate when both compare equal.
TDoublePoint LeftmostPoint(const TDoublePoint &p1, const TDoublePoint &p2);
TDoublePoint NearestPoint(const TDoublePoint &p, const TDoublePoint &q1, const TDoublePoint &q2);
// The candidate whose distance from p is closer to d.
TDoublePoint PointAtDistance(const TDoublePoint &p, const TDoublePoint &q1, const TDoublePoint &q2, double d);

// The line A*x + B*y + C = 0.
class TLine {
public:
    double A = 0.0;
    double B = 0.0;
    double C = 0.0;

    // The line through p1 and p2 (meaningful for p1 != p2).
    static TLine Create(const TDoublePoint &p1, const TDoublePoint &p2);
    // The perpendicular to line through p.
    static TLine CreatePerpendicular(const TLine &line, const TDoublePoint &p);

    double Slope() const;         // needs B != 0
    double YIntercept() const;    // needs B != 0
    double InverseSlope() const;  // change of x per unit of y; needs A != 0
    double XIntercept() const;    // needs A != 0
    double YAt(double x) const;   // needs B != 0
    double XAt(double y) const;   // needs A != 0

    // The two points where the line meets the circle; the line must not be
    // vertical and must meet the circle (a line through the centre does).
    void CircleIntersection(const TDoublePoint &center, double radius, TDoublePoint &p1,
                            TDoublePoint &p2) const;

protected:
    void Assign(const TDoublePoint &p1, const TDoublePoint &p2);
};

// A line that remembers the two points it was made from.
class TLineSegment : public TLine {
public:
    TDoublePoint P1{};
    TDoublePoint P2{};

    static TLineSegment Create(const TDoublePoint &p1, const TDoublePoint &p2);
    TDoublePoint Midpoint() const;
};

class TCircle {
public:
    TDoublePoint Center{};
    double Radius = 0.0;

    // The circle about (centerX, centerY) through p.
    static TCircle Create(const TDoublePoint &p, double centerX, double centerY);

    // The upper (y1) and lower (y2) ordinates at abscissa x; false, outputs
    // untouched, when x lies outside the circle.
    bool YAt(double x, double &y1, double &y2) const;
    // The right (x1) and left (x2) abscissas at ordinate y; likewise.
    bool XAt(double y, double &x1, double &x2) const;

    // The points where the tangents from p touch the circle, for p outside it
    // and p.X != Center.X. A touching point the construction cannot find
    // (p inside, or a double root lost to rounding) comes out as NaN.
    void TangentPoints(const TDoublePoint &p, TDoublePoint &t1, TDoublePoint &t2) const;
};

}  // namespace tintora
