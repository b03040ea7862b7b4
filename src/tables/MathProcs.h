// Small table routines shared by the statistics, the correction builder, the
// tone curves, the table application and the layers.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "tintora.h"

namespace tintora {

// Counts are 64-bit: an image may hold more than 2^31 pixels.
using THistogram = std::array<int64_t, 256>;
using TChannelHistograms = std::array<THistogram, 4>;
using TGainTable = std::array<float, 256>;

// The line through (x1, y1) and (x2, y2), extended beyond both points,
// rounded half to even and clamped to 0..255.
void LinearLevelMap(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, TLevelTable &table);

// Rounded mean of a histogram; 0 when it is empty.
uint8_t HistogramMean(const THistogram &hist);

// The level every mean of the engine takes: count values of the given sum,
// divided in double and rounded half to even, at most 255; 0 for no values.
// Counts and sums reach it as doubles, exact below 2^53.
inline uint8_t RoundedMeanLevel(double count, double sum) {
    if (count == 0.0) return 0;
    const double mean = std::nearbyint(sum / count);  // ties to even in the default rounding mode
    return mean > 255.0 ? uint8_t{255} : static_cast<uint8_t>(mean);
}

// Gains[i] = f(i) / i of the power-law curve f of the given gamma.
void BuildGammaGains(TGainTable &gains, float gamma);

// Bytes of a device-independent bitmap row, padded to a multiple of 4.
int32_t DibRowBytes(int32_t width, int32_t bitsPerPixel);

uint8_t MaxOfBytes(TPixelBytes value, uint8_t count);
// The largest of the first `count` bytes (at least one) at `bytes`.
inline uint8_t MaxOfBytes(const uint8_t *bytes, int count) {
    uint8_t m = bytes[0];
    for (int k = 1; k < count; ++k)
        if (bytes[k] > m) m = bytes[k];
    return m;
}
// The largest of a pixel's first three bytes (its colour bytes), as the
// colour search reads it from the pixel itself.
inline uint8_t MaxOf3(const uint8_t *p) {
    const uint8_t m = p[0] > p[1] ? p[0] : p[1];
    return m > p[2] ? m : p[2];
}
uint8_t MinOfBytes(TPixelBytes value, uint8_t count);

inline TPixelBytes PixelBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3 = 0) {
    return TPixelBytes{{b0, b1, b2, b3}};
}

inline TPixelBytes FilledPixel(uint8_t v) {
    return TPixelBytes{{v, v, v, v}};
}

}  // namespace tintora
