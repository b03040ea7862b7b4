// The 80-bit extended format carried out in software, for targets whose
// long double is another format (aarch64 and WebAssembly have a 128-bit one,
// others a plain double). The value and its layout are those of the x87
// unit: a 64-bit significand with its integer bit explicit, a 15-bit
// exponent biased by 16383 and a sign bit. Every operation rounds its exact
// result once to 64 bits, to nearest with ties to even, which is what the
// x87 unit does at the 64-bit precision control the engine sets; no
// intermediate is kept wider, as the x87 stores nothing wider either.
// Everything here is constexpr so that extended constants stay constants.
// (__builtin_bit_cast: the C++ library of emscripten 3.1 has no std::bit_cast.)
#pragma once

#include <bit>
#include <cfloat>
#include <concepts>
#include <cstdint>
#include <type_traits>

#if !defined(__SIZEOF_INT128__)
#error "the software extended format needs a 128-bit integer type"
#endif

namespace tintora {

namespace soft {
__extension__ using U128 = unsigned __int128;

constexpr int CountLeadingZeros(U128 v) {
    const auto hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0) return std::countl_zero(hi);
    return 64 + std::countl_zero(static_cast<uint64_t>(v));
}
}  // namespace soft

class SoftExtended {
public:
    static constexpr int kBias = 16383;
    static constexpr uint16_t kExponentMask = 0x7FFF;
    static constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

    constexpr SoftExtended() = default;

    template <std::integral T>
    constexpr SoftExtended(T v) {  // NOLINT(google-explicit-constructor): as long double converts
        if constexpr (std::is_signed_v<T>) {
            const bool negative = v < 0;
            const uint64_t magnitude =
                negative ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            *this = FromMagnitude(negative, magnitude);
        } else {
            *this = FromMagnitude(false, static_cast<uint64_t>(v));
        }
    }
    constexpr SoftExtended(double v) { *this = FromDouble(v); }  // NOLINT: exact, as in the x87 unit
    constexpr SoftExtended(float v) { *this = FromDouble(static_cast<double>(v)); }  // NOLINT: exact
    // A long double of the host (a literal such as 0.001L): its value rounded
    // once to the extended format. The host's value is split exactly into
    // doubles (two for a 64-bit, three for a 113-bit significand) whose sum
    // is rounded once; so it is meant for values in the range of double,
    // as the engine's literals are.
    constexpr SoftExtended(long double v) {  // NOLINT(google-explicit-constructor)
        const double d0 = static_cast<double>(v);
        const long double r1 = v - static_cast<long double>(d0);
        const double d1 = static_cast<double>(r1);
        const double d2 = static_cast<double>(r1 - static_cast<long double>(d1));
        *this = ExactSum(FromDouble(d0), FromDouble(d1), FromDouble(d2));
    }

    static constexpr SoftExtended FromBits(uint16_t signExponent, uint64_t significand) {
        SoftExtended x;
        x.se_ = signExponent;
        x.mant_ = significand;
        return x;
    }
    constexpr uint16_t SignExponent() const { return se_; }
    constexpr uint64_t Significand() const { return mant_; }

    constexpr bool IsNan() const { return (se_ & kExponentMask) == kExponentMask && (mant_ << 1) != 0; }
    constexpr bool IsInf() const { return (se_ & kExponentMask) == kExponentMask && (mant_ << 1) == 0; }
    constexpr bool IsZero() const { return (se_ & kExponentMask) == 0 && mant_ == 0; }
    constexpr bool SignBit() const { return (se_ & 0x8000) != 0; }

    // Rounded once to double or float, to nearest with ties to even, as an
    // x87 store to a double or float does.
    constexpr explicit operator double() const { return __builtin_bit_cast(double, ToBinary(52, 11)); }
    constexpr explicit operator float() const {
        return __builtin_bit_cast(float, static_cast<uint32_t>(ToBinary(23, 8)));
    }
    // Truncated towards zero, as a C++ conversion is; only values in range
    // are meant (as for long double).
    template <std::integral T>
    constexpr explicit operator T() const {
        const Parts p = Unpack();
        if (p.kind != Kind::Finite || p.exp < 0) return T{0};
        if (p.exp > 63) return static_cast<T>(kIntegerBit);
        const uint64_t magnitude = p.mant >> (63 - p.exp);
        return static_cast<T>(p.neg ? uint64_t{0} - magnitude : magnitude);
    }

    constexpr SoftExtended operator-() const { return FromBits(static_cast<uint16_t>(se_ ^ 0x8000), mant_); }
    constexpr SoftExtended operator+() const { return *this; }

    friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b, false); }
    friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, b, true); }
    friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) { return Multiply(a, b); }
    friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) { return Divide(a, b); }
    constexpr SoftExtended &operator+=(SoftExtended b) { return *this = *this + b; }
    constexpr SoftExtended &operator-=(SoftExtended b) { return *this = *this - b; }
    constexpr SoftExtended &operator*=(SoftExtended b) { return *this = *this * b; }
    constexpr SoftExtended &operator/=(SoftExtended b) { return *this = *this / b; }

    friend constexpr bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == 0; }
    friend constexpr bool operator!=(SoftExtended a, SoftExtended b) { return Compare(a, b) != 0; }
    friend constexpr bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) == -1; }
    friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) == 1; }
    friend constexpr bool operator<=(SoftExtended a, SoftExtended b) {
        const int c = Compare(a, b);
        return c == -1 || c == 0;
    }
    friend constexpr bool operator>=(SoftExtended a, SoftExtended b) {
        const int c = Compare(a, b);
        return c == 1 || c == 0;
    }

    // Exact square root rounded once (the x87 fsqrt).
    static constexpr SoftExtended Sqrt(SoftExtended x);
    // The nearest whole number, halves to even (rint and nearbyint in the
    // default rounding mode), and the largest whole number not above x.
    static constexpr SoftExtended Rint(SoftExtended x) { return Integral(x, false); }
    static constexpr SoftExtended Floor(SoftExtended x) { return Integral(x, true); }

    // Rounds sig * 2^(exp - 127) to the format, sig having its leading bit
    // at bit 127 (or being 0) and sticky standing for further nonzero bits
    // below it. Gradual underflow and overflow to infinity as on the x87.
    static constexpr SoftExtended Round(bool neg, int32_t exp, soft::U128 sig, bool sticky);

private:
    enum class Kind { Zero, Finite, Inf, Nan };
    // A finite value is mant * 2^(exp - 63) with the integer bit of mant set.
    struct Parts {
        Kind kind;
        bool neg;
        int32_t exp;
        uint64_t mant;
    };

    uint64_t mant_ = 0;
    uint16_t se_ = 0;

    static constexpr SoftExtended Nan() { return FromBits(0xFFFF, 0xC000000000000000u); }
    static constexpr SoftExtended Inf(bool neg) { return FromBits(neg ? 0xFFFF : 0x7FFF, kIntegerBit); }
    static constexpr SoftExtended Zero(bool neg) { return FromBits(neg ? 0x8000 : 0, 0); }

    constexpr Parts Unpack() const {
        const bool neg = SignBit();
        const int e = se_ & kExponentMask;
        if (e == kExponentMask) return Parts{(mant_ << 1) == 0 ? Kind::Inf : Kind::Nan, neg, 0, mant_};
        if (mant_ == 0) return Parts{Kind::Zero, neg, 0, 0};
        // Denormals (and the x87's pseudo-denormals) have the exponent of 1.
        const int shift = std::countl_zero(mant_);
        return Parts{Kind::Finite, neg, (e == 0 ? 1 : e) - kBias - shift, mant_ << shift};
    }

    static constexpr SoftExtended FromMagnitude(bool neg, uint64_t magnitude) {
        if (magnitude == 0) return Zero(false);
        const int shift = std::countl_zero(magnitude);
        return FromBits(static_cast<uint16_t>((neg ? 0x8000 : 0) | (kBias + 63 - shift)), magnitude << shift);
    }

    static constexpr SoftExtended FromDouble(double v) {
        const auto bits = __builtin_bit_cast(uint64_t, v);
        const bool neg = (bits >> 63) != 0;
        const auto e = static_cast<int32_t>((bits >> 52) & 0x7FF);
        const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
        const uint16_t sign = neg ? 0x8000 : 0;
        if (e == 0x7FF)
            return fraction == 0 ? Inf(neg)
                                 : FromBits(static_cast<uint16_t>(sign | kExponentMask),
                                            kIntegerBit | (fraction << 11) | (uint64_t{1} << 62));
        if (e == 0) {
            if (fraction == 0) return Zero(neg);
            const int shift = std::countl_zero(fraction);
            return FromBits(static_cast<uint16_t>(sign | (1 - 1023 + kBias + 11 - shift)), fraction << shift);
        }
        return FromBits(static_cast<uint16_t>(sign | (e - 1023 + kBias)), kIntegerBit | (fraction << 11));
    }

    // The IEEE binary format with the given fraction and exponent widths
    // (52/11 or 23/8), rounded to nearest with ties to even.
    constexpr uint64_t ToBinary(int fractionBits, int exponentBits) const {
        const uint64_t sign = uint64_t{SignBit() ? 1u : 0u} << (fractionBits + exponentBits);
        const uint64_t maxExponent = (uint64_t{1} << exponentBits) - 1;
        const int bias = static_cast<int>(maxExponent >> 1);
        const Parts p = Unpack();
        switch (p.kind) {
            case Kind::Zero:
                return sign;
            case Kind::Inf:
                return sign | (maxExponent << fractionBits);
            case Kind::Nan:
                return sign | (maxExponent << fractionBits) | (uint64_t{1} << (fractionBits - 1)) |
                       ((p.mant << 1) >> (64 - fractionBits));
            case Kind::Finite:
                break;
        }
        const int biased = p.exp + bias;
        if (biased >= static_cast<int>(maxExponent)) return sign | (maxExponent << fractionBits);
        // Bits of mant to drop: 63 - fractionBits, more below the normal range.
        const int drop = 63 - fractionBits + (biased < 1 ? 1 - biased : 0);
        uint64_t kept = 0;
        bool up = false;
        if (drop < 64) {
            kept = p.mant >> drop;
            const uint64_t rest = p.mant & ((uint64_t{1} << drop) - 1);
            const uint64_t half = uint64_t{1} << (drop - 1);
            up = rest > half || (rest == half && (kept & 1) != 0);
        } else if (drop == 64) {
            up = p.mant > kIntegerBit;  // exactly half rounds to the even 0
        }
        kept += up ? 1 : 0;
        // kept carries its integer bit into the exponent field: a normal value
        // adds biased - 1, a denormal 0, and a carry out of the fraction moves
        // the exponent up by itself; overflow lands on infinity.
        if (biased >= 1) {
            const uint64_t field = (static_cast<uint64_t>(biased - 1) << fractionBits) + kept;
            if ((field >> fractionBits) >= maxExponent) return sign | (maxExponent << fractionBits);
            return sign | field;
        }
        return sign | kept;
    }

    // The sum of three doubles of one long double's splitting, rounded once.
    static constexpr SoftExtended ExactSum(SoftExtended a, SoftExtended b, SoftExtended c) {
        const Parts pa = a.Unpack();
        if (pa.kind != Kind::Finite || b.IsZero()) return a;
        // The three parts lie within the 113 bits of the source below a's
        // leading bit (one more for a borrow): a 128-bit window holds them.
        const int32_t top = pa.exp + 1;
        soft::U128 acc = 0;
        bool neg = pa.neg;
        const auto place = [&](SoftExtended x) {
            const Parts p = x.Unpack();
            if (p.kind != Kind::Finite) return;
            const int32_t shift = top - p.exp;  // mant's bit 63 goes to bit 127 - shift
            if (shift > 128) return;            // far below the window: not for a splitting
            const soft::U128 v = static_cast<soft::U128>(p.mant) << 63 >> (shift - 1);
            if (p.neg == neg)
                acc += v;
            else
                acc -= v;
        };
        place(a);
        place(b);
        place(c);
        if (acc >> 127 != 0) {  // the sum changed sign: not for a splitting, kept for safety
            acc = soft::U128{0} - acc;
            neg = !neg;
        }
        if (acc == 0) return Zero(false);
        const int lz = soft::CountLeadingZeros(acc);
        return Round(neg, top - lz, acc << lz, false);
    }

    static constexpr SoftExtended Add(SoftExtended a, SoftExtended b, bool subtract) {
        Parts pa = a.Unpack();
        Parts pb = b.Unpack();
        if (subtract) pb.neg = !pb.neg;
        if (pa.kind == Kind::Nan || pb.kind == Kind::Nan) return Nan();
        if (pa.kind == Kind::Inf || pb.kind == Kind::Inf) {
            if (pa.kind == Kind::Inf && pb.kind == Kind::Inf && pa.neg != pb.neg) return Nan();
            return Inf(pa.kind == Kind::Inf ? pa.neg : pb.neg);
        }
        if (pb.kind == Kind::Zero) {
            if (pa.kind == Kind::Zero) return Zero(pa.neg && pb.neg);
            return a;
        }
        if (pa.kind == Kind::Zero) return subtract ? -b : b;
        if (pa.exp < pb.exp || (pa.exp == pb.exp && pa.mant < pb.mant)) {
            const Parts t = pa;
            pa = pb;
            pb = t;
        }
        soft::U128 big = static_cast<soft::U128>(pa.mant) << 64;
        soft::U128 small = static_cast<soft::U128>(pb.mant) << 64;
        const int32_t d = pa.exp - pb.exp;
        // The bits shifted out are kept as one sticky bit at the bottom: 64
        // guard bits lie between it and the last place of the result.
        if (d >= 128) {
            small = 1;
        } else if (d > 0) {
            const bool lost = (small & ((soft::U128{1} << d) - 1)) != 0;
            small = (small >> d) | (lost ? 1 : 0);
        }
        int32_t exp = pa.exp;
        if (pa.neg == pb.neg) {
            soft::U128 sum = big + small;
            if (sum < big) {  // carry out of bit 127
                sum = (sum >> 1) | (sum & 1) | (soft::U128{1} << 127);
                ++exp;
            }
            return Round(pa.neg, exp, sum, false);
        }
        const soft::U128 difference = big - small;
        if (difference == 0) return Zero(false);
        const int lz = soft::CountLeadingZeros(difference);
        return Round(pa.neg, exp - lz, difference << lz, false);
    }

    static constexpr SoftExtended Multiply(SoftExtended a, SoftExtended b) {
        const Parts pa = a.Unpack();
        const Parts pb = b.Unpack();
        const bool neg = pa.neg != pb.neg;
        if (pa.kind == Kind::Nan || pb.kind == Kind::Nan) return Nan();
        if (pa.kind == Kind::Inf || pb.kind == Kind::Inf) {
            if (pa.kind == Kind::Zero || pb.kind == Kind::Zero) return Nan();
            return Inf(neg);
        }
        if (pa.kind == Kind::Zero || pb.kind == Kind::Zero) return Zero(neg);
        soft::U128 product = static_cast<soft::U128>(pa.mant) * pb.mant;
        int32_t exp = pa.exp + pb.exp;
        if (product >> 127 != 0)
            ++exp;
        else
            product <<= 1;
        return Round(neg, exp, product, false);
    }

    static constexpr SoftExtended Divide(SoftExtended a, SoftExtended b) {
        const Parts pa = a.Unpack();
        const Parts pb = b.Unpack();
        const bool neg = pa.neg != pb.neg;
        if (pa.kind == Kind::Nan || pb.kind == Kind::Nan) return Nan();
        if (pa.kind == Kind::Inf) return pb.kind == Kind::Inf ? Nan() : Inf(neg);
        if (pb.kind == Kind::Inf) return Zero(neg);
        if (pb.kind == Kind::Zero) return pa.kind == Kind::Zero ? Nan() : Inf(neg);
        if (pa.kind == Kind::Zero) return Zero(neg);
        // 64 quotient bits, then 64 more from the remainder and a sticky bit.
        const int shift = pa.mant >= pb.mant ? 63 : 64;
        const soft::U128 numerator = static_cast<soft::U128>(pa.mant) << shift;
        const soft::U128 q = numerator / pb.mant;
        const soft::U128 r = numerator % pb.mant;
        const soft::U128 next = r << 64;
        const soft::U128 q2 = next / pb.mant;
        const bool sticky = next % pb.mant != 0;
        return Round(neg, pa.exp - pb.exp + 63 - shift, (q << 64) | q2, sticky);
    }

    // -1, 0, 1 for less, equal, greater; 2 when unordered.
    static constexpr int Compare(SoftExtended a, SoftExtended b) {
        const Parts pa = a.Unpack();
        const Parts pb = b.Unpack();
        if (pa.kind == Kind::Nan || pb.kind == Kind::Nan) return 2;
        if (pa.kind == Kind::Zero && pb.kind == Kind::Zero) return 0;
        // Order by sign, then by magnitude (infinity above every finite value).
        const auto key = [](const Parts &p) -> int { return p.kind == Kind::Zero ? 0 : p.neg ? -1 : 1; };
        if (key(pa) != key(pb)) return key(pa) < key(pb) ? -1 : 1;
        int magnitude = 0;
        if (pa.kind == Kind::Inf || pb.kind == Kind::Inf)
            magnitude = pa.kind == pb.kind ? 0 : pa.kind == Kind::Inf ? 1 : -1;
        else if (pa.exp != pb.exp)
            magnitude = pa.exp < pb.exp ? -1 : 1;
        else if (pa.mant != pb.mant)
            magnitude = pa.mant < pb.mant ? -1 : 1;
        return pa.neg ? -magnitude : magnitude;
    }

    static constexpr SoftExtended Integral(SoftExtended x, bool floor) {
        const Parts p = x.Unpack();
        if (p.kind != Kind::Finite || p.exp >= 63) return x;
        if (p.exp < 0) {
            // Below 1 in magnitude: 0 (keeping the sign), or -1 for the floor
            // of a negative value; rint goes to 1 above one half.
            if (floor) return p.neg ? SoftExtended(-1) : Zero(false);
            const bool toOne = p.exp == -1 && p.mant > kIntegerBit;
            return toOne ? (p.neg ? SoftExtended(-1) : SoftExtended(1)) : Zero(p.neg);
        }
        const int drop = 63 - p.exp;
        const uint64_t mask = (uint64_t{1} << drop) - 1;
        const uint64_t rest = p.mant & mask;
        uint64_t kept = p.mant >> drop;
        if (floor) {
            if (p.neg && rest != 0) ++kept;
        } else {
            const uint64_t half = uint64_t{1} << (drop - 1);
            if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
        }
        const SoftExtended magnitude(kept);
        return p.neg ? -magnitude : magnitude;
    }
};

constexpr SoftExtended SoftExtended::Round(bool neg, int32_t exp, soft::U128 sig, bool sticky) {
    if (sig == 0) return Zero(neg);
    int32_t biased = exp + kBias;
    if (biased < 1) {
        // Denormal: shift down to the exponent of 1, keeping what falls out.
        const int32_t shift = 1 - biased;
        if (shift >= 128) {
            sticky = true;
            sig = 0;
        } else {
            sticky = sticky || (sig & ((soft::U128{1} << shift) - 1)) != 0;
            sig >>= shift;
        }
        biased = 0;
    }
    auto kept = static_cast<uint64_t>(sig >> 64);
    const auto rest = static_cast<uint64_t>(sig);
    const uint64_t half = kIntegerBit;
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
        ++kept;
        if (kept == 0) {  // carried out of the significand
            kept = kIntegerBit;
            ++biased;
        } else if (biased == 0 && kept == kIntegerBit) {
            biased = 1;  // a denormal rounded up to the smallest normal
        }
    }
    if (biased == 0 && (kept & kIntegerBit) != 0) biased = 1;
    if (biased >= kExponentMask) return Inf(neg);
    return FromBits(static_cast<uint16_t>((neg ? 0x8000 : 0) | biased), kept);
}

constexpr SoftExtended SoftExtended::Sqrt(SoftExtended x) {
    const Parts p = x.Unpack();
    if (p.kind == Kind::Nan) return Nan();
    if (p.kind == Kind::Zero) return x;
    if (p.neg) return Nan();
    if (p.kind == Kind::Inf) return x;
    // x = radicand * 2^(e - 127 or e - 126), an even power: the root of the
    // 128-bit radicand, digit by digit, has 64 bits.
    const bool odd = (p.exp & 1) != 0;
    const soft::U128 radicand = static_cast<soft::U128>(p.mant) << (odd ? 64 : 63);
    soft::U128 remainder = 0;
    uint64_t root = 0;
    for (int i = 63; i >= 0; --i) {
        remainder = (remainder << 2) | ((radicand >> (2 * i)) & 3);
        const soft::U128 trial = (static_cast<soft::U128>(root) << 2) | 1;
        root <<= 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    // The root of an integer is whole or irrational: never exactly half way.
    // It lies above root + 1/2 when the remainder exceeds root.
    int32_t exp = odd ? (p.exp - 1) / 2 : p.exp / 2;
    if (remainder > root) {
        ++root;
        if (root == 0) {
            root = kIntegerBit;
            ++exp;
        }
    }
    return Round(false, exp, static_cast<soft::U128>(root) << 64, false);
}

}  // namespace tintora
