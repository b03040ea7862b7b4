// The software extended format against the x87 unit. On every target: the
// extended constants the engine writes as literals, and results the x87
// unit gives, bit for bit. On x86 also: the operations on random operands
// (ties, denormals, the whole exponent range) and, exhaustively, the
// quotients, products and bounds the engine forms from bytes and
// tolerances, compared with long double.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/Extended.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

#if TINTORA_HAS_SOFT_EXTENDED

namespace tintora {
namespace {

struct Bits {
    uint16_t SignExponent;
    uint64_t Significand;
    bool operator==(const Bits &) const = default;
};

Bits BitsOf(SoftExtended x) {
    return Bits{x.SignExponent(), x.Significand()};
}

std::string Show(Bits b) {
    char text[40];
    std::snprintf(text, sizeof text, "%04X:%016llX", static_cast<unsigned>(b.SignExponent),
                  static_cast<unsigned long long>(b.Significand));
    return text;
}

TEST(SoftExtended, LiteralsTakeTheX87Values) {
    struct Case {
        const char *Name;
        SoftExtended Value;
        Bits Expected;
    };
    // Every extended literal of the engine that is not a small whole number.
    const Case cases[] = {
        {"0.001L", 0.001L, {0x3FF5, 0x83126E978D4FDF3Bu}},
        {"1e-9L", 1e-9L, {0x3FE1, 0x89705F4136B4A597u}},
        {"0.01L", 0.01L, {0x3FF8, 0xA3D70A3D70A3D70Au}},
        {"0.999L", 0.999L, {0x3FFE, 0xFFBE76C8B4395810u}},
        {"pi", 3.141592653589793238462643383279502884L, {0x4000, 0xC90FDAA22168C235u}},
        {"100.0L", 100.0L, {0x4005, 0xC800000000000000u}},
        {"-2.0L", -2.0L, {0xC000, 0x8000000000000000u}},
    };
    for (const Case &c : cases) EXPECT_EQ(Show(BitsOf(c.Value)), Show(c.Expected)) << c.Name;
}

TEST(SoftExtended, GivesTheX87Results) {
    using E = SoftExtended;
    const E third = E(1) / 3;
    E step = 0.0L;
    for (int i = 0; i < 1000; ++i) step += 0.001L;
    struct Case {
        const char *Name;
        E Value;
        Bits Expected;
    };
    const Case cases[] = {
        {"0.001 added 1000 times", step, {0x3FFF, 0x800000000000004Au}},
        {"1 / 3", third, {0x3FFD, 0xAAAAAAAAAAAAAAABu}},
        {"254 / 255 * 100", E(254) / 255 * 100.0L, {0x4005, 0xC737373737373737u}},
        {"sqrt 2", extended::Sqrt(E(2)), {0x3FFF, 0xB504F333F9DE6484u}},
        {"sqrt 65025.5", extended::Sqrt(E(65025.5)), {0x4006, 0xFF004040382811FAu}},
        {"(1 - 0.07) * 25500 * 100",
         (1.0L - E(7) / 100.0L) * E(25500) * 100.0L,
         {0x4014, 0x90BEB00000000000u}},
        {"atan 1", extended::Atan(E(1)), {0x3FFE, 0xC90FDAA22168C235u}},
        {"atan 1/255", extended::Atan(E(1) / 255), {0x3FF7, 0x80805554EE43B1FDu}},
        {"atan -255", extended::Atan(E(-255)), {0xBFFF, 0xC88F5A4CCC7A7E83u}},
        {"asin 0.5", extended::Asin(E(0.5)), {0x3FFE, 0x860A91C16B9B2C23u}},
        {"asin 0.999", extended::Asin(E(0.999L)), {0x3FFF, 0xC3564D68C7C01B87u}},
        {"tan 1", extended::Tan(E(1)), {0x3FFF, 0xC75922E5F71D2DC5u}},
        {"tan 3", extended::Tan(E(3)), {0xBFFC, 0x91F7B892A5C37866u}},
        {"tan of the extended pi / 2",
         extended::Tan(E(3.141592653589793238462643383279502884L) / 2),
         {0xC040, 0x8A51E04DAABDA35Fu}},
        {"pow 128/255 to 1/2.2f",
         extended::Pow(E(128) / 255, E(static_cast<float>(E(1) / 2.2f))),
         {0x3FFE, 0xBB2566E006FED3B0u}},
        {"pow 1 - 3/255 to 0.45f", extended::Pow(1.0L - E(3) / 255, E(0.45f)), {0x3FFE, 0xFEA3EA539750EB39u}},
    };
    for (const Case &c : cases) EXPECT_EQ(Show(BitsOf(c.Value)), Show(c.Expected)) << c.Name;

    // Rounding to the narrower formats and to whole numbers, ties included.
    EXPECT_EQ(static_cast<double>(third), 1.0 / 3.0);
    EXPECT_EQ(static_cast<float>(third), 1.0f / 3.0f);
    const E tieToEven = E(1) + E(1) / E(uint64_t{1} << 53);  // 1 + 2^-53: half a double's last place
    EXPECT_EQ(static_cast<double>(tieToEven), 1.0);
    EXPECT_EQ(static_cast<double>(tieToEven + E(1) / E(uint64_t{1} << 60)), 1.0 + 0x1p-52);
    EXPECT_EQ(BitsOf(extended::Rint(E(2.5))), BitsOf(E(2)));
    EXPECT_EQ(BitsOf(extended::Rint(E(-3.5))), BitsOf(E(-4)));
    EXPECT_EQ(BitsOf(extended::Floor(E(-2.25))), BitsOf(E(-3)));
    EXPECT_EQ(static_cast<int64_t>(E(-7.99)), -7);
    EXPECT_EQ(static_cast<uint8_t>(E(254.999)), 254);
    EXPECT_TRUE((E(0) / E(0)).IsNan());
    EXPECT_FALSE(E(0) / E(0) == E(0) / E(0));
}

#if TINTORA_X87_EXTENDED || (defined(__x86_64__) && LDBL_MANT_DIG == 64)
static_assert(LDBL_MANT_DIG == 64, "x86 long double is the x87 format");

SoftExtended Soft(long double v) {
    uint64_t significand = 0;
    uint16_t signExponent = 0;
    std::memcpy(&significand, &v, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const char *>(&v) + 8, sizeof signExponent);
    return SoftExtended::FromBits(signExponent, significand);
}

long double Native(SoftExtended x) {
    long double v = 0.0L;
    const uint64_t significand = x.Significand();
    const uint16_t signExponent = x.SignExponent();
    std::memcpy(&v, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<char *>(&v) + 8, &signExponent, sizeof signExponent);
    return v;
}

// Equal bits, or both NaN (the x87 NaN's sign and payload do not matter).
::testing::AssertionResult Same(long double expected, SoftExtended actual) {
    if (std::isnan(expected) && actual.IsNan()) return ::testing::AssertionSuccess();
    if (BitsOf(Soft(expected)) == BitsOf(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "x87 " << Show(BitsOf(Soft(expected))) << ", soft " << Show(BitsOf(actual));
}

// Operands over the whole range: exponents near 1 mostly, some far out and
// some denormal, significands random or with long runs of zeros (exact
// results and ties).
class Operands {
public:
    long double Next() {
        uint64_t significand = rng_() | SoftExtended::kIntegerBit;
        if (rng_() % 4 == 0) significand &= ~((uint64_t{1} << (rng_() % 64)) - 1);
        int exponent = static_cast<int>(rng_() % 130) - 65;
        const uint64_t range = rng_() % 16;
        if (range == 0) exponent = static_cast<int>(rng_() % 32760) - 16380;
        uint16_t biased = static_cast<uint16_t>(exponent + SoftExtended::kBias);
        if (range == 1) {
            biased = 0;  // a denormal
            significand >>= rng_() % 64;
        }
        if (rng_() % 2 == 0) biased |= 0x8000;
        return Native(SoftExtended::FromBits(biased, significand));
    }

private:
    std::mt19937_64 rng_{20270104};
};

// valgrind runs the x87 unit with a 64-bit mantissa: there these
// comparisons cannot hold, and its sweeps would take minutes.
class SoftExtendedAgainstX87 : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(RUNNING_ON_VALGRIND)
        if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "valgrind's x87 unit has a 64-bit mantissa";
#endif
    }
};

TEST_F(SoftExtendedAgainstX87, OperationsOnRandomOperands) {
    Operands operands;
    int failures = 0;
    const auto check = [&](const char *what, long double a, long double b, long double expected,
                           SoftExtended actual) {
        const ::testing::AssertionResult same = Same(expected, actual);
        if (!same && ++failures <= 10)
            ADD_FAILURE() << what << " of " << a << " and " << b << ": " << same.message();
    };
    for (int i = 0; i < 400000; ++i) {
        const long double a = operands.Next();
        // Every third pair lies close together, for cancellation.
        const long double b =
            i % 3 == 0 ? a * (1.0L + static_cast<long double>(i % 7) * 0x1p-60L) : operands.Next();
        const SoftExtended sa = Soft(a), sb = Soft(b);
        check("sum", a, b, a + b, sa + sb);
        check("difference", a, b, a - b, sa - sb);
        check("product", a, b, a * b, sa * sb);
        check("quotient", a, b, a / b, sa / sb);
        check("root", a, 0, std::sqrt(std::fabs(a)), extended::Sqrt(extended::Fabs(sa)));
        const long double scaled = a * 0x1p40L;
        check("rint", scaled, 0, std::rint(scaled), extended::Rint(Soft(scaled)));
        check("floor", scaled, 0, std::floor(scaled), extended::Floor(Soft(scaled)));
        const auto d = static_cast<double>(a);
        check("from double", d, 0, static_cast<long double>(d), SoftExtended(d));
        if (std::bit_cast<uint64_t>(d) != std::bit_cast<uint64_t>(static_cast<double>(sa)) &&
            ++failures <= 10)
            ADD_FAILURE() << "to double " << a;
        const auto f = static_cast<float>(a);
        if (std::bit_cast<uint32_t>(f) != std::bit_cast<uint32_t>(static_cast<float>(sa)) && ++failures <= 10)
            ADD_FAILURE() << "to float " << a;
        if ((a < b) != (sa < sb) || (a == b) != (sa == sb) || (a >= b) != (sa >= sb)) {
            if (++failures <= 10) ADD_FAILURE() << "comparison of " << a << " and " << b;
        }
    }
    EXPECT_EQ(failures, 0);
}

// What the engine forms from bytes, whole numbers and tolerances, over all
// of them: the ratio table's quotients, the linear map's slopes and offsets,
// the tint quotients and products, the gain products and the search bounds.
TEST_F(SoftExtendedAgainstX87, EngineQuotientsAndProductsOverAllTheirInputs) {
    int failures = 0;
    const auto check = [&](const char *what, int a, int b, long double expected, SoftExtended actual) {
        const ::testing::AssertionResult same = Same(expected, actual);
        if (!same && ++failures <= 10)
            ADD_FAILURE() << what << " " << a << ", " << b << ": " << same.message();
    };
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            check("ratio", a, b, static_cast<long double>(a) / (b == 0 ? 1 : b) * 100.0L,
                  SoftExtended(a) / (b == 0 ? 1 : b) * 100.0L);
            check("tint quotient", a, b, static_cast<long double>(a) / (b + 1), SoftExtended(a) / (b + 1));
        }
    for (int dy = -255; dy <= 255; ++dy)
        for (int dx = 1; dx <= 255; ++dx) {
            const auto slope = static_cast<float>(static_cast<long double>(dy) / dx);
            if (slope != static_cast<float>(SoftExtended(dy) / dx) && ++failures <= 10)
                ADD_FAILURE() << "slope " << dy << " / " << dx;
            for (int x1 = 0; x1 < 256; x1 += 17)
                check("offset", dy, dx, static_cast<long double>(x1) * slope - (x1 ^ 0x55),
                      SoftExtended(x1) * slope - (x1 ^ 0x55));
        }
    // The search bounds: tolerances beyond 0..100 included, statistics up to
    // the largest ratio.
    for (int tolerance = -150; tolerance <= 250; tolerance += 1) {
        const long double f = static_cast<long double>(tolerance) / 100.0L;
        const SoftExtended sf = SoftExtended(tolerance) / 100.0L;
        const long double below = 1.0L - f, above = 1.0L + f;
        const SoftExtended sBelow = 1.0L - sf, sAbove = 1.0L + sf;
        for (int stat = 0; stat <= 25500; stat += tolerance % 10 == 0 ? 1 : 97) {
            check("low bound", tolerance, stat, std::rint(below * static_cast<long double>(stat) * 100.0L),
                  extended::Rint(sBelow * SoftExtended(stat) * 100.0L));
            check("high bound", tolerance, stat, std::rint(above * static_cast<long double>(stat)),
                  extended::Rint(sAbove * SoftExtended(stat)));
        }
    }
    EXPECT_EQ(failures, 0);
}

// The direction angles of the circle-arc curve for the slope of every pair
// of levels (and of every difference of two levels in either coordinate):
// atan of the slope, plus pi for one not rising, stored as a double. The
// x87 fpatan is not correctly rounded for results from 1/8 on (it is off by
// one place in about 2% of them) but the doubles agree for every one.
TEST_F(SoftExtendedAgainstX87, DirectionAnglesOfEveryLevelSlope) {
    constexpr long double kPi = 3.141592653589793238462643383279502884L;
    const SoftExtended softPi = kPi;
    int failures = 0;
    int checked = 0;
    for (int dy = -510; dy <= 510; ++dy)
        for (int dx = 1; dx <= 255; ++dx) {
            const auto k = static_cast<double>(static_cast<long double>(dy) / dx);
            const long double angle = std::atan(static_cast<long double>(k));
            const SoftExtended softAngle = extended::Atan(SoftExtended(k));
            for (const bool rising : {true, false}) {
                const long double a = rising ? angle : angle + kPi;
                const SoftExtended b = rising ? softAngle : softAngle + softPi;
                ++checked;
                if (static_cast<double>(a) != static_cast<double>(b) && ++failures <= 10)
                    ADD_FAILURE() << "slope " << dy << " / " << dx << (rising ? "" : " plus pi");
            }
        }
    EXPECT_EQ(failures, 0) << "of " << checked;
}

// Places between two finite values of one sign.
uint64_t PlacesApart(long double a, SoftExtended b) {
    const SoftExtended sa = Soft(a);
    const auto ordinal = [](SoftExtended x) {
        return (static_cast<uint64_t>(x.SignExponent() & 0x7FFF) << 63) +
               (x.Significand() & ~SoftExtended::kIntegerBit);
    };
    return ordinal(sa) > ordinal(b) ? ordinal(sa) - ordinal(b) : ordinal(b) - ordinal(sa);
}

// The software atan, asin, tan and pow are correctly rounded; the x87 ones
// are not everywhere (fpatan is a place off in about 2% of results from 1/8
// on, asinl and tanl in the C library a place off in some of theirs, powl in
// about 9%), so the extended results may differ by one place (two for tanl,
// whose error reaches one and a half places).
// Where the engine keeps a result as a double or float the two mostly agree
// (every direction angle and gain above), but a one-place difference can
// still move a double at a rounding boundary.
TEST_F(SoftExtendedAgainstX87, FunctionsWithinOnePlaceOfTheX87Results) {
    std::mt19937_64 rng(11);
    uint64_t worst[4] = {};
    for (int i = 0; i < 50000; ++i) {
        const long double unit = std::ldexp(static_cast<long double>(rng() | SoftExtended::kIntegerBit), -64);
        const long double ratio = i % 4 == 0 ? std::ldexp(unit, -static_cast<int>(rng() % 40)) : unit;
        const long double slope = std::ldexp(unit, static_cast<int>(rng() % 40) - 20);
        const long double angle = (unit * 4.0L - 2.0L) * 3.141592653589793238462643383279502884L;
        const auto exponent = static_cast<float>(static_cast<double>(ratio) * 12.0 - 4.0);
        const uint64_t apart[4] = {
            PlacesApart(std::atan(slope), extended::Atan(Soft(slope))),
            PlacesApart(std::asin(ratio), extended::Asin(Soft(ratio))),
            PlacesApart(std::tan(angle), extended::Tan(Soft(angle))),
            PlacesApart(std::pow(unit, static_cast<long double>(exponent)),
                        extended::Pow(Soft(unit), SoftExtended(exponent))),
        };
        for (int f = 0; f < 4; ++f)
            if (apart[f] > worst[f]) worst[f] = apart[f];
    }
    const char *names[4] = {"atan", "asin", "tan", "pow"};
    const uint64_t bound[4] = {1, 1, 2, 1};
    for (int f = 0; f < 4; ++f) EXPECT_LE(worst[f], bound[f]) << names[f];
}

// The gains as the gamma step stores them (32-bit floats of 255 x^e), for
// gammas on a fine grid and at random, both branches and exponents below 0.
template <class E>
void Gains(float gamma, float (&gains)[256]) {
    const float exponent = gamma > 1.0f ? static_cast<float>(E(1.0L) / gamma) : gamma;
    for (int i = 0; i < 256; ++i) {
        const E t = static_cast<E>(i) / 255.0L;
        gains[i] = gamma >= 1.0f
                       ? static_cast<float>(255.0L * extended::Pow(t, static_cast<E>(exponent)))
                       : static_cast<float>(255.0L - 255.0L * extended::Pow(1.0L - t, static_cast<E>(gamma)));
    }
}

TEST_F(SoftExtendedAgainstX87, GammaGainsOnAGridAndAtRandom) {
    std::vector<float> gammas;
    for (int k = -300; k <= 1000; k += 3) gammas.push_back(static_cast<float>(k) / 100.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(0.05f, 8.0f);
    for (int k = 0; k < 200; ++k) gammas.push_back(wide(rng));
    int failures = 0;
    for (const float gamma : gammas) {
        float native[256], soft[256];
        Gains<long double>(gamma, native);
        Gains<SoftExtended>(gamma, soft);
        for (int i = 0; i < 256; ++i)
            if (std::bit_cast<uint32_t>(native[i]) != std::bit_cast<uint32_t>(soft[i]) && ++failures <= 10)
                ADD_FAILURE() << "gamma " << gamma << " level " << i << ": " << native[i] << " and "
                              << soft[i];
    }
    EXPECT_EQ(failures, 0);
}

#endif

}  // namespace
}  // namespace tintora

#endif
