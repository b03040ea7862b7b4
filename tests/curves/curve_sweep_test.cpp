// Many random inputs through every curve family: within the three-point
// contract the tables keep the properties each family promises; outside it
// every routine still writes a table that depends on nothing but its input.
// The sanitizer build runs this to show that no input reaches undefined
// behaviour (a NaN or an out-of-range value converted to an integer, an
// index outside a table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "curves/CircleSmoothing.h"
#include "curves/InterpolationPolynomial.h"
#include "curves/LinearSmoothing.h"
#include "curves/TTRCircleCurve.h"
#include "curves/TTRCurves.h"

namespace tintora {
namespace {

// Not every value is outside 0 to 1: 1e-30 and the smallest denormal are positive and tiny, so
// they count as in range and test a parameter that is almost, but not exactly, zero.
const float kOutside[] = {-1.0f,
                          -0.3f,
                          1.0001f,
                          1.5f,
                          3.0f,
                          40.0f,
                          1e30f,
                          1e-30f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};

// About a quarter of the draws come from the special values; the rest are thousandths from 0 to 1
// with both ends possible.
float RandomParam(std::mt19937 &rng) {
    if (rng() % 4 == 0) return kOutside[rng() % std::size(kOutside)];
    return static_cast<float>(rng() % 1001) / 1000.0f;
}

// Equal levels count as rising, so flat segments are included.
bool Rising(const TIntPoint &b, const TIntPoint &m, const TIntPoint &w) {
    return b.Y <= m.Y && m.Y <= w.Y;
}

TEST(CurveSweep, WithinTheContractEveryFamilyKeepsItsShape) {
    // The fixed seed makes a failing case come back on the next run; adding or moving a draw
    // changes all the cases after it.
    std::mt19937 rng(20240611);
    for (int n = 0; n < 3000; ++n) {
        int32_t x[3];
        // Sorting first means that only equal abscissas force a new draw: 9, 4, 9 becomes 4, 9, 9
        // and is rejected.
        do {
            for (int32_t &v : x) v = static_cast<int32_t>(rng() % 256);
            std::sort(x, x + 3);
        } while (!(x[0] < x[1] && x[1] < x[2]));
        const TIntPoint b{x[0], static_cast<int32_t>(rng() % 256)};
        const TIntPoint m{x[1], static_cast<int32_t>(rng() % 256)};
        const TIntPoint w{x[2], static_cast<int32_t>(rng() % 256)};
        const float param = RandomParam(rng);
        // A NaN fails both comparisons and so counts as out of range.
        const bool inRange = param >= 0.0f && param <= 1.0f;
        const bool rising = Rising(b, m, w);

        // Indexed by family number, which leaves slot 0 unused.
        TLevelTable t[6];
        for (uint32_t family = 1; family <= 5; ++family) {
            BuildToneCurve(TCurveSetting{family, param}, b, m, w, t[family]);
        }
        const auto where = [&] {
            return ::testing::Message() << "(" << b.X << "," << b.Y << ") (" << m.X << "," << m.Y << ") ("
                                        << w.X << "," << w.Y << ") param " << param;
        };
        // Smooth and Lagrange must be flat from the end points outward for any parameter,
        // infinities and NaN included, and for levels that fall as well as rise.
        for (uint32_t family : {2u, 3u}) {
            for (int i = 0; i <= b.X; ++i) ASSERT_EQ(t[family][i], b.Y) << "family " << family << where();
            for (int i = w.X; i < 256; ++i) ASSERT_EQ(t[family][i], w.Y) << "family " << family << where();
        }
        // The smooth family is left out here, since averaging may pull the curve away from its
        // middle point.
        ASSERT_EQ(t[3][m.X], m.Y) << where();
        for (int i = 0; i <= b.X; ++i) ASSERT_EQ(t[4][i], b.Y) << "family 4" << where();
        // On the white side and in its ordering the Orvel family is only held to its shape for
        // rising levels and a parameter in range; the flat black side above is required in every
        // case.
        if (rising && inRange) {
            if (param > 0.0f) {
                ASSERT_EQ(t[4][m.X], m.Y) << "family 4" << where();
            }
            // Starts one past the white point; at the white point itself only the ordering below
            // is checked.
            for (int i = w.X + 1; i < 256; ++i) ASSERT_EQ(t[4][i], w.Y) << "family 4" << where();
            // The limit circle stays within the black and white levels.
            for (int i = 1; i < 256; ++i)
                ASSERT_LE(t[4][i - 1], t[4][i]) << "family 4 entry " << i << where();
        }
    }
}

// Runs a drawing twice, into a table of zeros and one of 0xFF bytes: when it
// draws, every entry must be written and equal in both.
template <typename Draw>
void ExpectFullyWritten(Draw draw, bool draws, const ::testing::Message &where) {
    // An entry the drawing skips keeps 0x00 in one table and 0xFF in the other, so it cannot
    // compare equal. The same holds for a result that depends on what the table held before. When
    // nothing should be drawn, both fills must survive whole.
    TLevelTable zeros, ones;
    std::memset(zeros, 0x00, sizeof zeros);
    std::memset(ones, 0xFF, sizeof ones);
    draw(zeros);
    draw(ones);
    for (int i = 0; i < 256; ++i) {
        if (draws)
            ASSERT_EQ(zeros[i], ones[i]) << "entry " << i << where;
        else
            ASSERT_TRUE(zeros[i] == 0x00 && ones[i] == 0xFF) << "entry " << i << where;
    }
}

// Five draws in eight are ordinary levels, so many cases stay close to valid input. The others
// give moderate values from -1000 to 1000, the two 32-bit extremes, or any 32-bit value.
int32_t RandomCoordinate(std::mt19937 &rng) {
    switch (rng() % 8) {
        case 0:
            return static_cast<int32_t>(rng() % 2001) - 1000;
        case 1:
            return rng() % 2 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
        case 2:
            return static_cast<int32_t>(rng());
        default:
            return static_cast<int32_t>(rng() % 256);
    }
}

TEST(CurveSweep, OutsideTheContractEveryTableIsStillDefined) {
    std::mt19937 rng(77);
    for (int n = 0; n < 3000; ++n) {
        TIntPoint p[4];
        // Braces evaluate their items from left to right, so X is drawn before Y with every
        // compiler and the sequence stays the same.
        for (TIntPoint &pt : p) pt = TIntPoint{RandomCoordinate(rng), RandomCoordinate(rng)};
        // Repeated abscissas are common here on purpose.
        if (rng() % 3 == 0) p[1].X = p[rng() % 2 == 0 ? 0 : 2].X;
        const float param = RandomParam(rng);
        // Runs from 0 to 4, so the refusal of an empty list and a fourth point are both reached.
        const auto count = static_cast<uint16_t>(rng() % 5);
        const ::testing::Message where = ::testing::Message()
                                         << " (" << p[0].X << "," << p[0].Y << ") (" << p[1].X << ","
                                         << p[1].Y << ") (" << p[2].X << "," << p[2].Y << ") (" << p[3].X
                                         << "," << p[3].Y << ") count " << count << " param " << param;
        ExpectFullyWritten([&](TLevelTable &t) { LinearSmooth(p, count, t, param); }, count > 0, where);
        ExpectFullyWritten([&](TLevelTable &t) { LagrangeTable(p, count, t); }, count > 0, where);
        // Circle smoothing draws for exactly three points with strictly rising X; for any other
        // input it must leave the table alone.
        const bool three = count == 3 && p[0].X < p[1].X && p[1].X < p[2].X;
        ExpectFullyWritten([&](TLevelTable &t) { CircleSmooth(p, count, t, static_cast<double>(param)); },
                           three, where);
        ExpectFullyWritten(
            [&](TLevelTable &t) { CircleCurve(p[0], p[1], p[2], t, static_cast<double>(param)); }, true,
            where);
        for (uint32_t family = 1; family <= 5; ++family) {
            const TCurveSetting setting{family, param};
            // Among the families only Orvel may decline: with abscissas 10, 10, 200 it must leave
            // the table as it was, while the other four still fill all 256 entries.
            const bool draws = family != 4 || (p[0].X < p[1].X && p[1].X < p[2].X);
            ExpectFullyWritten([&](TLevelTable &t) { BuildToneCurve(setting, p[0], p[1], p[2], t); }, draws,
                               where);
        }
    }
}

}  // namespace
}  // namespace tintora
