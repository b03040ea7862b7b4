// The stored colour correction carried to 16-bit samples. The library works
// on 8 bits: the correction is measured on the picture's 8-bit copy, and its
// tables and gamma step are then applied here to every 16-bit sample.
#pragma once

#include <cstdint>

#include "Image.h"
#include "tintora.h"

namespace tool {

// The table at 16 bits: a sample s lies between the levels i = s / 257 and
// i + 1 (the 16-bit level of i is 257 i), r = s mod 257 steps past i, and
// comes out as the interpolation 257 t[i] + (t[i + 1] - t[i]) r, which is
// t[i] (257 - r) + t[i + 1] r: exact integers, and 257 t[i] at s = 257 i.
uint16_t InterpolateLevel(const TLevelTable &table, uint16_t sample);

// The gamma step as its definition reads at 16 bits: m the largest of a
// pixel's processed samples after the tables, t = m / 65535, the curve
// f(m) = 65535 t^E for gamma >= 1 (E = 1 / gamma rounded to float32 when
// gamma > 1, gamma itself at 1), 65535 - 65535 (1 - t)^gamma below 1, gamma
// taken as float32 as at 8 bits; every processed sample v becomes v f(m) / m
// in extended precision, rounded half to even, at most 65535. The gains are
// not rounded to float32 as the 8-bit table's are: at 16 bits there is no
// table of 256 gains to match.
class WideGamma {
public:
    explicit WideGamma(double gamma);
    long double Gain(uint16_t brightest) const { return gains_[brightest]; }

private:
    long double gains_[65536];
};

// Applies the library's stored colour correction (kind 0) to the first
// processed channels of every pixel of wide inside area (null: every pixel),
// as the library applied it to the 8-bit copy. False when no colour
// correction is stored.
bool ApplyStoredCorrection(WideImage &wide, int32_t processed, const TClipArea *area);

}  // namespace tool
