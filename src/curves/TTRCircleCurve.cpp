#include "curves/TTRCircleCurve.h"

#include <cmath>

#include "common/Extended.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

// Sums and products are formed in extended precision and every named slope,
// angle, coordinate and distance is stored as float64; pi is the extended one.
using Ext = Extended;

constexpr Ext kPi = 3.141592653589793238462643383279502884L;
constexpr Ext kHalfPi = kPi / 2.0L;

// Direction angle of a line of slope k, in (0, pi]: a horizontal line has pi.
double DirectionAngle(double k) {
    const Ext angle = extended::Atan(Ext(k));
    return static_cast<double>(k > 0.0 ? angle : angle + kPi);
}

// Direction angle of the line from one point to another that differ by
// (dx, dy); straight up or down it is the vertical pi / 2.
double DirectionAngle(Ext dy, Ext dx) {
    if (dx == 0.0L) return static_cast<double>(kHalfPi);
    return DirectionAngle(static_cast<double>(dy / dx));
}

bool NearlyVertical(double angle) {
    return angle > kHalfPi - 0.01L && angle < kHalfPi + 0.01L;
}

uint8_t ClampLevel(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void StraightMap(const TIntPoint &black, const TIntPoint &white, TLevelTable &table) {
    LinearLevelMap(ClampLevel(black.X), ClampLevel(black.Y), ClampLevel(white.X), ClampLevel(white.Y), table);
}

// Floor of v clamped to 0..255; the clamp comes first so that any value a
// steep line produces converts safely.
uint8_t FloorLevel(Ext v) {
    const Ext f = extended::Floor(v);
    if (!(f >= 0.0L)) return 0;
    if (f > 255.0L) return 255;
    return static_cast<uint8_t>(f);
}

struct TTangent {
    double Slope;      // of the tangent line
    double Intercept;  // of the tangent line
    double TouchX;     // abscissa of the touching point
    bool Vertical;     // nearly vertical
};

// The tangent from end point (px, py) at angle phi to the circle about
// (cx, cy): where the normal through the centre meets it. The normal's angle
// is not stored, so it keeps extended precision. A nearly vertical
// tangent touches at the end point's own abscissa; its line is still that of
// its angle, steep but finite.
TTangent Tangent(double px, double py, double phi, Ext normalAngle, double cx, double cy) {
    TTangent t{};
    t.Slope = static_cast<double>(extended::Tan(Ext(phi)));
    t.Intercept = static_cast<double>(Ext(py) - Ext(px) * t.Slope);
    if (NearlyVertical(phi)) {
        t.TouchX = px;
        t.Vertical = true;
        return t;
    }
    const double normalSlope = static_cast<double>(extended::Tan(normalAngle));
    const double normalIntercept = static_cast<double>(Ext(cy) - Ext(normalSlope) * cx);
    t.TouchX = static_cast<double>((Ext(t.Intercept) - normalIntercept) / (Ext(normalSlope) - t.Slope));
    return t;
}

}  // namespace

void CircleCurve(const TIntPoint &black, const TIntPoint &middle, const TIntPoint &white, TLevelTable &table,
                 double param) {
    // A middle point at an end point's abscissa has no corner to round (and
    // its slopes would divide by zero): like one outside the range it gets
    // the straight map.
    if (middle.X <= black.X || middle.X >= white.X) {
        StraightMap(black, white, table);
        return;
    }
    // A parameter that is not a number sets no circle.
    if (std::isnan(param)) param = 0.0;

    const double bx = black.X, by = black.Y;
    const double mx = middle.X, my = middle.Y;
    const double wx = white.X, wy = white.Y;

    const double k1 = static_cast<double>((Ext(my) - by) / (Ext(mx) - bx));
    const double a1 = DirectionAngle(k1);
    const double k2 = static_cast<double>((Ext(my) - wy) / (Ext(mx) - wx));
    const double a2 = DirectionAngle(k2);
    const double k0 = static_cast<double>((Ext(wy) - by) / (Ext(wx) - bx));
    const double b0 = static_cast<double>(Ext(by) - Ext(bx) * k0);
    const double yc = static_cast<double>(Ext(mx) * k0 + b0);
    const bool above = my > yc;

    // Bisector angle of the corner.
    double a;
    if (above) {
        if (my < by || my < wy)
            a = static_cast<double>(a1 + (kPi - extended::Fabs(Ext(a2) - a1)) / 2.0L);
        else
            a = static_cast<double>(a1 + (Ext(a2) - a1) / 2.0L);
    } else {
        if (my > by || my > wy)
            a = static_cast<double>(a1 - (kPi - extended::Fabs(Ext(a1) - a2)) / 2.0L);
        else
            a = static_cast<double>(a1 - (Ext(a1) - a2) / 2.0L);
    }

    // Foot of the bisector on the chord line. Three points on one level make
    // both lines of the corner the chord itself, and the average of their
    // angles would run along it; the bisector of that straight angle is the
    // vertical, whose foot is the middle point.
    double footX, footY;
    const bool flat = by == my && my == wy;
    if (NearlyVertical(a) || flat) {
        footX = mx;
        footY = yc;
    } else {
        const double t = static_cast<double>(extended::Tan(Ext(a)));
        const double bm = static_cast<double>(Ext(my) - Ext(mx) * t);
        footX = static_cast<double>((Ext(bm) - b0) / (Ext(k0) - t));
        footY = static_cast<double>(Ext(t) * footX + bm);
    }

    // The centre moves from M towards the foot so that the radius is param
    // times half the chord.
    const double dx = static_cast<double>(extended::Fabs(Ext(mx) - footX));
    const double dy = static_cast<double>(extended::Fabs(Ext(my) - footY));
    double s = 0.0;
    if (dx != 0.0) {
        const double chord = static_cast<double>(
            extended::Sqrt((Ext(wx) - bx) * (Ext(wx) - bx) + (Ext(wy) - by) * (Ext(wy) - by)));
        const double toFoot = static_cast<double>(
            extended::Sqrt((Ext(mx) - footX) * (Ext(mx) - footX) + (Ext(my) - footY) * (Ext(my) - footY)));
        s = static_cast<double>(param * (Ext(chord) / 2.0L) / toFoot);
    }
    const double cx = static_cast<double>(mx > footX ? Ext(mx) - Ext(s) * dx : Ext(mx) + Ext(s) * dx);
    const double cy = static_cast<double>(above ? Ext(my) - Ext(s) * dy : Ext(my) + Ext(s) * dy);
    const double r = static_cast<double>(
        extended::Sqrt((Ext(mx) - cx) * (Ext(mx) - cx) + (Ext(my) - cy) * (Ext(my) - cy)));

    const double dB = static_cast<double>(
        extended::Sqrt((Ext(cx) - bx) * (Ext(cx) - bx) + (Ext(cy) - by) * (Ext(cy) - by)));
    const double dW = static_cast<double>(
        extended::Sqrt((Ext(cx) - wx) * (Ext(cx) - wx) + (Ext(cy) - wy) * (Ext(cy) - wy)));
    // An end point inside the circle (or a circle no finite parameter makes)
    // leaves no tangent to draw.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !(r <= dB) || !(r <= dW)) {
        StraightMap(black, white, table);
        return;
    }

    const double alphaB = DirectionAngle(Ext(by) - cy, Ext(bx) - cx);
    const double thetaB = static_cast<double>(extended::Asin(Ext(r) / dB));
    const double phiB = static_cast<double>(above ? Ext(alphaB) + thetaB : Ext(alphaB) - thetaB);
    const TTangent fromBlack = Tangent(bx, by, phiB, kHalfPi + phiB, cx, cy);

    const double alphaW = DirectionAngle(Ext(cy) - wy, Ext(cx) - wx);
    const double thetaW = static_cast<double>(extended::Asin(Ext(r) / dW));
    const double phiW = static_cast<double>(above ? Ext(alphaW) - thetaW : Ext(alphaW) + thetaW);
    const TTangent toWhite = Tangent(wx, wy, phiW, Ext(phiW) - kHalfPi, cx, cy);

    if (fromBlack.TouchX < bx || toWhite.TouchX > wx || !std::isfinite(fromBlack.TouchX) ||
        !std::isfinite(toWhite.TouchX)) {
        StraightMap(black, white, table);
        return;
    }

    // The curve that gets flatter takes the upper arc. A nearly vertical
    // tangent's slope may have either sign, so it cannot tell; the arc then
    // bends the way the corner does, towards the chord.
    const bool upperArc = (fromBlack.Vertical || toWhite.Vertical) ? above : fromBlack.Slope > toWhite.Slope;
    for (int32_t i = 0; i < 256; ++i) {
        const Ext x = i;
        Ext v;
        if (x <= fromBlack.TouchX) {
            v = x * fromBlack.Slope + fromBlack.Intercept;
        } else if (x >= toWhite.TouchX) {
            v = x * toWhite.Slope + toWhite.Intercept;
        } else {
            // Between the touching points the level lies on the circle; a
            // touching point rounded outward, or one placed at its end point
            // for a nearly vertical tangent, can put a level just beside it,
            // where the arc is taken at its side.
            const Ext rise = extended::Sqrt(extended::Fmax(Ext(r) * r - (x - cx) * (x - cx), 0.0L));
            v = upperArc ? cy + rise : cy - rise;
        }
        table[i] = FloorLevel(v);
    }
}

}  // namespace tintora
