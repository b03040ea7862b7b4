// The extended type the engine's exact steps are computed in, and the
// functions of it they call. On x86 it is long double, the x87 format with
// a 64-bit significand, and the functions are the C library's. Elsewhere
// (and on x86 when TINTORA_SOFT_EXTENDED is defined, to test it) it is the
// same format in software: every operation as the x87 unit does it, and
// correctly rounded functions (the x86 ones are not, everywhere).
#pragma once

#include <cfloat>
#include <cmath>

#if (defined(__i386__) || defined(__x86_64__)) && LDBL_MANT_DIG == 64 && !defined(TINTORA_SOFT_EXTENDED)
#define TINTORA_X87_EXTENDED 1
#else
#define TINTORA_X87_EXTENDED 0
#endif

// The software format needs a 128-bit integer: 64-bit targets have one. A
// 32-bit x86 build (which has the x87 unit) goes without it.
#if !TINTORA_X87_EXTENDED || defined(__SIZEOF_INT128__)
#define TINTORA_HAS_SOFT_EXTENDED 1
#include "common/SoftExtended.h"
#else
#define TINTORA_HAS_SOFT_EXTENDED 0
#endif

namespace tintora {

namespace extended {

#if TINTORA_HAS_SOFT_EXTENDED
// The software functions, on every 64-bit target (the tests compare them
// with the x87 ones). Square root and the rounding functions are exact;
// atan, asin, tan and pow are computed with a 128-bit significand and
// rounded once.
inline SoftExtended Sqrt(SoftExtended x) {
    return SoftExtended::Sqrt(x);
}
inline SoftExtended Floor(SoftExtended x) {
    return SoftExtended::Floor(x);
}
inline SoftExtended Rint(SoftExtended x) {
    return SoftExtended::Rint(x);
}
inline SoftExtended Nearbyint(SoftExtended x) {
    return SoftExtended::Rint(x);
}
inline SoftExtended Fabs(SoftExtended x) {
    return SoftExtended::FromBits(static_cast<uint16_t>(x.SignExponent() & 0x7FFF), x.Significand());
}
inline SoftExtended Fmax(SoftExtended a, SoftExtended b) {
    if (a.IsNan()) return b;
    if (b.IsNan()) return a;
    return a < b ? b : a;
}
SoftExtended Atan(SoftExtended x);
SoftExtended Asin(SoftExtended x);
SoftExtended Tan(SoftExtended x);
SoftExtended Pow(SoftExtended x, SoftExtended y);
#endif

// The C library's functions wherever long double is the x87 format (the
// engine's on x86; with TINTORA_SOFT_EXTENDED the tests' reference).
#if (defined(__i386__) || defined(__x86_64__)) && LDBL_MANT_DIG == 64
inline long double Sqrt(long double x) {
    return std::sqrt(x);
}
inline long double Floor(long double x) {
    return std::floor(x);
}
// rintl rounds as nearbyintl does in the engine's rounding mode (halves to
// even) without saving the environment on every call.
inline long double Rint(long double x) {
    return std::rint(x);
}
inline long double Nearbyint(long double x) {
    return std::nearbyint(x);
}
inline long double Fabs(long double x) {
    return std::fabs(x);
}
inline long double Fmax(long double a, long double b) {
    return std::fmax(a, b);
}
inline long double Atan(long double x) {
    return std::atan(x);
}
inline long double Asin(long double x) {
    return std::asin(x);
}
inline long double Tan(long double x) {
    return std::tan(x);
}
inline long double Pow(long double x, long double y) {
    return std::pow(x, y);
}
#endif

}  // namespace extended

#if TINTORA_X87_EXTENDED
using Extended = long double;
#else
using Extended = SoftExtended;
#endif

}  // namespace tintora
