#include "curves/CircleSmoothing.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/Extended.h"
#include "curves/AnaliticGeometry.h"

namespace tintora {

namespace {

// The construction's expressions are evaluated in extended precision; the
// points, lines and circles it builds hold float64 values.
using Ext = Extended;

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

double Larger(double a, double b) {
    return a > b ? a : b;
}
double Smaller(double a, double b) {
    return a < b ? a : b;
}

// The roots of x^2 + b*x + c = 0 for a limit point that exists (a line
// through the focus meets its parabola); a discriminant rounded below zero
// stands for the double root.
void LimitRoots(double b, double c, double &x1, double &x2) {
    if (!SolveQuadratic(x1, x2, 1.0, b, c)) x1 = x2 = static_cast<double>(-Ext(b) / 2.0L);
}

bool Finite(const TDoublePoint &p) {
    return std::isfinite(p.X) && std::isfinite(p.Y);
}

// The low 8 bits of v rounded to nearest, halves to even. From 2^62 on every
// double is a multiple of 256, so its low byte is 0; the bound also keeps the
// conversion defined for any value a steep line can produce.
uint8_t RoundedLowByte(double v) {
    const double r = std::nearbyint(v);
    if (!(std::fabs(r) < 0x1p62)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(r));
}

// The points where the tangents from p touch the circle. The kit intersects
// the chord x = m + k * y, which is horizontal for p straight above or below
// the centre (a division by zero) and so nearly horizontal close to that
// that the roots can be lost to rounding. Mirrored in the diagonal the same
// circle and point lie side by side, where the construction is well
// conditioned; its touching points are mirrored back.
void TouchingPoints(const TCircle &circle, const TDoublePoint &p, TDoublePoint &t1, TDoublePoint &t2) {
    if (p.X != circle.Center.X) {
        circle.TangentPoints(p, t1, t2);
        if (Finite(t1) && Finite(t2)) return;
    }
    TCircle mirrored;
    mirrored.Center = TDoublePoint{circle.Center.Y, circle.Center.X};
    mirrored.Radius = circle.Radius;
    TDoublePoint u1{}, u2{};
    mirrored.TangentPoints(TDoublePoint{p.Y, p.X}, u1, u2);
    t1 = TDoublePoint{u1.Y, u1.X};
    t2 = TDoublePoint{u2.Y, u2.X};
}

// The rounded corner as table entries: flat at the black level up to the
// black point, the tangent from the black point up to its touching point, the
// arc up to the other touching point, the tangent to the white point, flat at
// the white level beyond it.
void WriteTable(TLevelTable &table, const TDoublePoint &b, const TDoublePoint &w, double t1x,
                const TLine &line3, double t2x, const TLine &line4, const TCircle &circle, bool upperArc) {
    for (int32_t i = 0; i < 256; ++i) {
        const double x = i;
        double v;
        if (x <= b.X) {
            v = b.Y;
        } else if (x <= t1x) {
            v = line3.YAt(x);
        } else if (x <= t2x) {
            double y1 = 0.0, y2 = 0.0;
            // A level just past the circle's side (the touching point rounded
            // outward) takes the ordinate of that side.
            if (!circle.YAt(x, y1, y2)) y1 = y2 = circle.Center.Y;
            v = upperArc ? Larger(y1, y2) : Smaller(y1, y2);
        } else if (x <= w.X) {
            v = line4.YAt(x);
        } else {
            v = w.Y;
        }
        table[i] = RoundedLowByte(v);
    }
}

// The limit of the construction as the circle shrinks to nothing: the polyline
// through the three points, rounded as the rounded corner is.
void WritePolyline(TLevelTable &table, const TDoublePoint &b, const TDoublePoint &m, const TDoublePoint &w) {
    WriteTable(table, b, w, m.X, TLine::Create(b, m), m.X, TLine::Create(w, m), TCircle{}, true);
}

}  // namespace

int32_t CircleSmooth(const TIntPoint *points, uint16_t count, TLevelTable &table, double param) {
    if (count != 3) return kInvalidArg;
    if (!(points[0].X < points[1].X && points[1].X < points[2].X)) return kInvalidArg;
    const TDoublePoint b = IntToDoublePoint(points[0]);
    const TDoublePoint m = IntToDoublePoint(points[1]);
    const TDoublePoint w = IntToDoublePoint(points[2]);
    // A parameter that is not a number sets no circle.
    if (std::isnan(param)) param = 0.0;

    // The corner bends down when the curve is steeper before the middle point
    // than after it. Equal slopes leave no corner to round.
    const Ext before = (Ext(m.Y) - b.Y) / (Ext(m.X) - b.X);
    const Ext after = (Ext(w.Y) - m.Y) / (Ext(w.X) - m.X);
    if (after == before) {
        WritePolyline(table, b, m, w);
        return 0;
    }
    const bool bendsDown = after < before;
    // The level the limit circle touches; when the middle point lies on it
    // the limit centre is the middle point and the circle has no size.
    const double level = bendsDown ? w.Y : b.Y;
    if (level == m.Y) {
        WritePolyline(table, b, m, w);
        return 0;
    }

    // Bisector of the corner: L on the black side and W are equally far from
    // M, so the line from M through the midpoint of L and W halves the angle.
    const TLine line1 = TLine::Create(b, m);
    TDoublePoint i1{}, i2{};
    line1.CircleIntersection(m, Distance(m, w), i1, i2);
    const TDoublePoint l = LeftmostPoint(i1, i2);
    const TLineSegment segment = TLineSegment::Create(l, w);
    const TDoublePoint n = segment.Midpoint();
    const TLine bisector = TLine::Create(m, n);

    // Limit centre Q on the bisector: as far from M as from the level line,
    // and as far from M as from the vertical through the other end point; of
    // the two the one nearer to M wins.
    // Only Q's height is carried on: its abscissa is taken from the
    // bisector once the height is final.
    double qy = kUndefined;
    if (bisector.B == 0.0) {
        // A vertical bisector has no slope; on it the point as far from M as
        // from the level line lies halfway between them.
        qy = static_cast<double>((Ext(m.Y) + level) / 2.0L);
    } else {
        const double k = bisector.Slope();
        const double yIntercept = bisector.YIntercept();
        double x1 = kUndefined, x2 = kUndefined;
        LimitRoots(static_cast<double>(2.0L * (Ext(k) * (Ext(level) - m.Y) - m.X)),
                   static_cast<double>(Ext(SqrLength(m)) - Ext(level) * level +
                                       Ext(2.0L) * yIntercept * (Ext(level) - m.Y)),
                   x1, x2);
        qy = bisector.YAt(bendsDown ? Larger(x1, x2) : Smaller(x1, x2));
    }
    const double side = bendsDown ? b.X : w.X;
    const double kInverse = bisector.InverseSlope();
    const double xIntercept = bisector.XIntercept();
    double y1 = kUndefined, y2 = kUndefined;
    LimitRoots(static_cast<double>(2.0L * (Ext(kInverse) * (Ext(side) - m.X) - m.Y)),
               static_cast<double>(Ext(SqrLength(m)) - Ext(side) * side +
                                   Ext(2.0L) * xIntercept * (Ext(side) - m.X)),
               y1, y2);
    qy = bendsDown ? Larger(qy, Smaller(y1, y2)) : Smaller(qy, Larger(y1, y2));
    const double qx = bisector.XAt(qy);

    // The circle through M about the point 0.999 * param of the way to Q.
    const double cx = static_cast<double>(Ext(m.X) - (Ext(m.X) - qx) * param * 0.999L);
    const double cy = static_cast<double>(Ext(m.Y) - (Ext(m.Y) - qy) * param * 0.999L);
    const TCircle circle = TCircle::Create(m, cx, cy);
    if (!Finite(circle.Center) || !std::isfinite(circle.Radius) || circle.Radius == 0.0) {
        WritePolyline(table, b, m, w);
        return 0;
    }

    // Of each end point's two touching points the one nearer to M.
    TDoublePoint s1{}, s2{};
    TouchingPoints(circle, b, s1, s2);
    const TDoublePoint t1 = NearestPoint(m, s1, s2);
    TouchingPoints(circle, w, s1, s2);
    const TDoublePoint t2 = NearestPoint(m, s1, s2);
    // No touching point: an end point inside the circle (a parameter above 1)
    // or a circle too small for the roots to survive rounding. The polyline
    // is what the corner tends to as the circle vanishes.
    if (!Finite(t1) || !Finite(t2)) {
        WritePolyline(table, b, m, w);
        return 0;
    }
    const TLine line3 = TLine::Create(b, t1);
    const TLine line4 = TLine::Create(w, t2);
    WriteTable(table, b, w, t1.X, line3, t2.X, line4, circle, bendsDown);
    return 0;
}

}  // namespace tintora
