// atan, asin, tan and pow of the software extended format. Each is carried
// out in a wider format of its own (a 128-bit significand, every step
// truncated, so a result is within about 2^-120 of the true value) and
// rounded once to 64 bits. That is the correctly rounded result except for
// a true value within 2^-120 of a rounding boundary. The x86 functions are
// not correctly rounded everywhere (fpatan, and the C library's asinl, tanl
// and powl): their results are a place off now and then, which the engine
// mostly rounds away (every direction angle of two levels and the gamma
// gains agree), but a circle-arc table can differ (about 1 in 18,000 random
// curves, nearly all through tanl). The tests measure both.
#include <cstdint>
#include <limits>

#include "common/Extended.h"

#if TINTORA_HAS_SOFT_EXTENDED

namespace tintora::extended {

namespace {

using soft::U128;

// sign * m * 2^(exp - 127), m with bit 127 set; m == 0 is zero.
struct Wide {
    bool Neg = false;
    int32_t Exp = 0;
    U128 M = 0;
};

constexpr U128 Make128(uint64_t hi, uint64_t lo) {
    return (static_cast<U128>(hi) << 64) | lo;
}

// pi / 2 to 192 bits, in two parts: the first 64 bits, and the next 128
// (which start 64 places lower).
constexpr Wide kHalfPiHigh{false, 0, Make128(0xC90FDAA22168C234u, 0)};
constexpr Wide kHalfPiLow{false, -64, Make128(0xC4C6628B80DC1CD1u, 0x29024E088A67CC74u)};
constexpr Wide kHalfPi{false, 0, Make128(0xC90FDAA22168C234u, 0xC4C6628B80DC1CD1u)};
constexpr Wide kLn2{false, -1, Make128(0xB17217F7D1CF79ABu, 0xC9E3B39803F2F6AFu)};
// sqrt(2) to 64 bits: the upper bound of the logarithm's reduced argument.
constexpr uint64_t kSqrt2High = 0xB504F333F9DE6484u;

Wide Normalised(bool neg, int32_t exp, U128 m) {
    if (m == 0) return Wide{};
    const int lz = soft::CountLeadingZeros(m);
    return Wide{neg, exp - lz, m << lz};
}

Wide FromSoft(SoftExtended x) {
    if (x.IsZero()) return Wide{};
    const uint64_t mant = x.Significand();
    const int e = x.SignExponent() & 0x7FFF;
    const int32_t exp = (e == 0 ? 1 : e) - SoftExtended::kBias;
    return Normalised(x.SignBit(), exp, static_cast<U128>(mant) << 64);
}

Wide FromInt(int64_t v) {
    const bool neg = v < 0;
    const uint64_t magnitude = neg ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return Normalised(neg, 127, magnitude);
}

SoftExtended ToSoft(const Wide &w) {
    if (w.M == 0) return SoftExtended(0);
    return SoftExtended::Round(w.Neg, w.Exp, w.M, false);
}

Wide Negated(Wide w) {
    w.Neg = !w.Neg;
    return w;
}

Wide Scaled(Wide w, int32_t powerOfTwo) {
    if (w.M != 0) w.Exp += powerOfTwo;
    return w;
}

Wide Add(const Wide &a, const Wide &b) {
    if (a.M == 0) return b;
    if (b.M == 0) return a;
    const bool aLarger = a.Exp > b.Exp || (a.Exp == b.Exp && a.M >= b.M);
    const Wide &big = aLarger ? a : b;
    const Wide &small = aLarger ? b : a;
    const int32_t d = big.Exp - small.Exp;
    // One place of headroom for a carry.
    const U128 x = big.M >> 1;
    const U128 y = d + 1 >= 128 ? 0 : small.M >> (d + 1);
    if (big.Neg == small.Neg) return Normalised(big.Neg, big.Exp + 1, x + y);
    return Normalised(big.Neg, big.Exp + 1, x - y);
}

Wide Sub(const Wide &a, const Wide &b) {
    return Add(a, Negated(b));
}

Wide Mul(const Wide &a, const Wide &b) {
    if (a.M == 0 || b.M == 0) return Wide{};
    const auto ah = static_cast<uint64_t>(a.M >> 64), al = static_cast<uint64_t>(a.M);
    const auto bh = static_cast<uint64_t>(b.M >> 64), bl = static_cast<uint64_t>(b.M);
    const U128 hh = static_cast<U128>(ah) * bh;
    const U128 hl = static_cast<U128>(ah) * bl;
    const U128 lh = static_cast<U128>(al) * bh;
    const U128 ll = static_cast<U128>(al) * bl;
    const U128 middle = (hl & UINT64_MAX) + (lh & UINT64_MAX) + (ll >> 64);
    const U128 high = hh + (hl >> 64) + (lh >> 64) + (middle >> 64);
    const auto next = static_cast<uint64_t>(middle);  // the bits just below high
    // The product of two values in [1, 2) lies in [1, 4).
    if (high >> 127 != 0) return Wide{a.Neg != b.Neg, a.Exp + b.Exp + 1, high};
    return Wide{a.Neg != b.Neg, a.Exp + b.Exp, (high << 1) | (next >> 63)};
}

Wide Div(const Wide &a, const Wide &b) {
    if (a.M == 0) return Wide{};
    // Long division, one quotient bit at a time. The first bit is 1: either
    // a.M >= b.M, or 2 a.M > b.M (both have bit 127 set), taken one place
    // lower; the doubled remainder may not fit in 128 bits, its difference
    // with b.M does (computed modulo 2^128).
    U128 remainder = a.M;
    int32_t exp = a.Exp - b.Exp;
    if (remainder < b.M) {
        --exp;
        remainder <<= 1;
    }
    remainder -= b.M;
    U128 quotient = 1;
    for (int i = 0; i < 127; ++i) {
        const bool carry = remainder >> 127 != 0;
        remainder <<= 1;
        quotient <<= 1;
        if (carry || remainder >= b.M) {
            remainder -= b.M;
            quotient |= 1;
        }
    }
    return Wide{a.Neg != b.Neg, exp, quotient};
}

Wide DivSmall(const Wide &a, uint64_t n) {
    return Div(a, FromInt(static_cast<int64_t>(n)));
}

// The root of a positive value: the extended root refined by one Newton step.
Wide Sqrt(const Wide &a) {
    if (a.M == 0) return Wide{};
    const Wide seed = FromSoft(SoftExtended::Sqrt(ToSoft(a)));
    return Scaled(Add(seed, Div(a, seed)), -1);
}

bool Below(const Wide &term, const Wide &sum, int32_t bits) {
    return term.M == 0 || term.Exp < sum.Exp - bits;
}

// atan(w) for 0 <= w <= 1: three halvings of the angle,
// atan(w) = 2 atan(w / (1 + sqrt(1 + w^2))), bring w below tan(pi / 32),
// where the series converges quickly.
Wide AtanUnit(Wide w) {
    if (w.M == 0) return w;
    const Wide one = FromInt(1);
    for (int i = 0; i < 3; ++i) w = Div(w, Add(one, Sqrt(Add(one, Mul(w, w)))));
    const Wide w2 = Mul(w, w);
    Wide power = w;
    Wide sum = w;
    for (uint64_t n = 3;; n += 2) {
        power = Negated(Mul(power, w2));
        const Wide term = DivSmall(power, n);
        if (Below(term, sum, 130)) break;
        sum = Add(sum, term);
    }
    return Scaled(sum, 3);
}

// atan(y / x) for 0 <= y, 0 < x.
Wide AtanRatio(const Wide &y, const Wide &x) {
    const bool steep = y.Exp > x.Exp || (y.Exp == x.Exp && y.M > x.M);
    if (!steep) return AtanUnit(Div(y, x));
    return Sub(kHalfPi, AtanUnit(Div(x, y)));
}

// sin and cos of |r| <= pi / 4 (a little more is fine) by their series.
Wide SinSeries(const Wide &r) {
    const Wide r2 = Mul(r, r);
    Wide term = r;
    Wide sum = r;
    for (uint64_t n = 2;; n += 2) {
        term = Negated(DivSmall(Mul(term, r2), n * (n + 1)));
        if (Below(term, sum, 130)) break;
        sum = Add(sum, term);
    }
    return sum;
}

Wide CosSeries(const Wide &r) {
    const Wide r2 = Mul(r, r);
    Wide term = FromInt(1);
    Wide sum = term;
    for (uint64_t n = 1;; n += 2) {
        term = Negated(DivSmall(Mul(term, r2), n * (n + 1)));
        if (Below(term, sum, 130)) break;
        sum = Add(sum, term);
    }
    return sum;
}

// ln(a) for a > 0: a = f * 2^e with f in [sqrt(1/2), sqrt(2)], and
// ln(f) = 2 atanh((f - 1) / (f + 1)) by its series.
Wide Log(const Wide &a) {
    int32_t e = a.Exp;
    Wide f{false, 0, a.M};
    if (static_cast<uint64_t>(a.M >> 64) > kSqrt2High) {
        f.Exp = -1;
        ++e;
    }
    const Wide one = FromInt(1);
    const Wide s = Div(Sub(f, one), Add(f, one));
    Wide sum = s;
    if (s.M != 0) {
        const Wide s2 = Mul(s, s);
        Wide power = s;
        for (uint64_t n = 3;; n += 2) {
            power = Mul(power, s2);
            const Wide term = DivSmall(power, n);
            if (Below(term, sum, 130)) break;
            sum = Add(sum, term);
        }
    }
    return Add(Mul(FromInt(e), kLn2), Scaled(sum, 1));
}

// e^z for |z| below the extended range's 11357: z = n ln 2 + r, and e^r
// from e^(r / 256) squared eight times.
Wide Exp(const Wide &z) {
    const double approximate = static_cast<double>(ToSoft(z));
    const auto n = static_cast<int64_t>(approximate * 1.4426950408889634 + (approximate < 0 ? -0.5 : 0.5));
    const Wide r = Scaled(Sub(z, Mul(FromInt(n), kLn2)), -8);
    Wide term = FromInt(1);
    Wide sum = term;
    for (uint64_t k = 1;; ++k) {
        term = DivSmall(Mul(term, r), k);
        if (Below(term, sum, 130)) break;
        sum = Add(sum, term);
    }
    for (int i = 0; i < 8; ++i) sum = Mul(sum, sum);
    return Scaled(sum, static_cast<int32_t>(n));
}

SoftExtended NanValue() {
    return SoftExtended::FromBits(0xFFFF, 0xC000000000000000u);
}

SoftExtended Infinity(bool neg) {
    return SoftExtended::FromBits(neg ? 0xFFFF : 0x7FFF, SoftExtended::kIntegerBit);
}

// 0 for a value that is no whole number, 1 for an odd one, 2 for an even one.
int Parity(SoftExtended y) {
    if (y.IsNan() || y.IsInf()) return 0;
    if (SoftExtended::Floor(y) != y) return 0;
    const int e = (y.SignExponent() & 0x7FFF) - SoftExtended::kBias;
    if (e > 63) return 2;
    if (e < 0) return 2;  // zero
    return ((y.Significand() >> (63 - e)) & 1) != 0 ? 1 : 2;
}

}  // namespace

SoftExtended Atan(SoftExtended x) {
    if (x.IsNan()) return NanValue();
    if (x.IsZero()) return x;
    Wide result;
    if (x.IsInf()) {
        result = kHalfPi;
    } else {
        Wide w = FromSoft(x);
        w.Neg = false;
        result = AtanRatio(w, FromInt(1));
    }
    result.Neg = x.SignBit();
    return ToSoft(result);
}

SoftExtended Asin(SoftExtended x) {
    if (x.IsNan()) return NanValue();
    if (x.IsZero()) return x;
    Wide w = FromSoft(x);
    w.Neg = false;
    const Wide one = FromInt(1);
    if (w.Exp > 0 || (w.Exp == 0 && w.M != one.M)) return NanValue();  // |x| > 1
    // asin(w) = atan(w / sqrt((1 - w)(1 + w))); both factors are exact.
    const Wide c = Sqrt(Mul(Sub(one, w), Add(one, w)));
    Wide result = c.M == 0 ? kHalfPi : AtanRatio(w, c);
    result.Neg = x.SignBit();
    return ToSoft(result);
}

SoftExtended Tan(SoftExtended x) {
    if (x.IsNan() || x.IsInf()) return NanValue();
    if (x.IsZero()) return x;
    // x = k pi / 2 + r with |r| about pi / 4 at most. k times the first part
    // of pi / 2 is exact, and so is x less it; the second part's product is
    // then far below r's last place (exact reduction for |x| below 2^40,
    // well beyond the angles the engine forms).
    const double approximate = static_cast<double>(x);
    const auto k = static_cast<int64_t>(approximate * 0.63661977236758134 + (approximate < 0 ? -0.5 : 0.5));
    const Wide kw = FromInt(k);
    const Wide r = Sub(Sub(FromSoft(x), Mul(kw, kHalfPiHigh)), Mul(kw, kHalfPiLow));
    const Wide s = SinSeries(r);
    const Wide c = CosSeries(r);
    return ToSoft((k & 1) == 0 ? Div(s, c) : Negated(Div(c, s)));
}

SoftExtended Pow(SoftExtended x, SoftExtended y) {
    const SoftExtended one(1);
    if (y.IsZero()) return one;
    if (x == one) return one;
    if (x.IsNan() || y.IsNan()) return NanValue();
    const int parity = Parity(y);
    const bool yNegative = y.SignBit();
    if (x.IsZero()) {
        const bool neg = x.SignBit() && parity == 1;
        return yNegative ? Infinity(neg) : SoftExtended::FromBits(neg ? 0x8000 : 0, 0);
    }
    const SoftExtended magnitude = Fabs(x);
    if (y.IsInf()) {
        if (magnitude == one) return one;
        const bool grows = (magnitude > one) != yNegative;
        return grows ? Infinity(false) : SoftExtended(0);
    }
    if (x.IsInf()) {
        const bool neg = x.SignBit() && parity == 1;
        return yNegative ? SoftExtended::FromBits(neg ? 0x8000 : 0, 0) : Infinity(neg);
    }
    if (x.SignBit() && parity == 0) return NanValue();
    const bool neg = x.SignBit() && parity == 1;
    const Wide z = Mul(FromSoft(y), Log(FromSoft(magnitude)));
    // Beyond the range: e^11357 overflows, e^-11400 is below half the
    // smallest denormal.
    if (z.M != 0 && !z.Neg && z.Exp >= 14) return Infinity(neg);
    if (z.M != 0 && z.Neg && z.Exp >= 14) return SoftExtended::FromBits(neg ? 0x8000 : 0, 0);
    const double approximate = static_cast<double>(ToSoft(z));
    if (approximate > 11357.0) return Infinity(neg);
    if (approximate < -11400.0) return SoftExtended::FromBits(neg ? 0x8000 : 0, 0);
    Wide result = Exp(z);
    result.Neg = neg;
    return ToSoft(result);
}

}  // namespace tintora::extended

#endif
