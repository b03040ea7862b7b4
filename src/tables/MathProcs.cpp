/*
 * Builds 256-entry tables from a line or a gamma, reduces a histogram to its mean level, and works
 * out bitmap row sizes and pixel byte extremes. The functions keep no state between calls.
 */
#include "tables/MathProcs.h"

#include <cmath>

#include "common/Extended.h"

namespace tintora {

void LinearLevelMap(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, TLevelTable &table) {
    // Slope and offset are held as 32-bit floats; the line is then evaluated
    // in double, where i * S - O is exact.
    const int32_t dx = int32_t{x2} - int32_t{x1};
    const int32_t dy = int32_t{y2} - int32_t{y1};
    // With x1 == x2 the steep slope makes a step: for x1 = 100, y1 = 0 the offset is 25500, so
    // level 100 maps to 0 and 101 to 255.
    const float slope = dx == 0 ? 255.0f : static_cast<float>(static_cast<Extended>(dy) / dx);
    const float offset = static_cast<float>(static_cast<Extended>(x1) * slope - y1);
    for (int i = 0; i < 256; ++i) {
        const double v = static_cast<double>(i) * slope - static_cast<double>(offset);
        const double r = std::nearbyint(v);  // ties to even in the default rounding mode
        table[i] = r < 0.0 ? uint8_t{0} : r > 255.0 ? uint8_t{255} : static_cast<uint8_t>(r);
    }
}

uint8_t HistogramMean(const THistogram &hist) {
    double total = 0.0;
    double weighted = 0.0;
    for (int i = 0; i < 256; ++i) {
        total += static_cast<double>(hist[i]);
        weighted += static_cast<double>(i) * static_cast<double>(hist[i]);
    }
    return RoundedMeanLevel(total, weighted);
}

void BuildGammaGains(TGainTable &gains, float gamma) {
    // Gamma 2 gives exponent 0.5, lifting the middle levels; below 1 the mirrored curve lowers
    // them.
    const float exponent = gamma > 1.0f ? static_cast<float>(Extended(1.0L) / gamma) : gamma;
    for (int i = 0; i < 256; ++i) {
        const Extended t = static_cast<Extended>(i) / 255.0L;
        if (gamma >= 1.0f)
            gains[i] = static_cast<float>(255.0L * extended::Pow(t, static_cast<Extended>(exponent)));
        else
            gains[i] =
                static_cast<float>(255.0L - 255.0L * extended::Pow(1.0L - t, static_cast<Extended>(gamma)));
    }
    // Starts at 1 to avoid dividing by zero; entry 0 keeps f(0), which is 0.
    for (int i = 1; i < 256; ++i) gains[i] = gains[i] / static_cast<float>(i);
}

int32_t DibRowBytes(int32_t width, int32_t bitsPerPixel) {
    // Multiplied in 64 bits so wide rows cannot overflow here; 5 pixels of 24 bits give 151 / 32 *
    // 4 = 16 bytes.
    const int64_t bits = static_cast<int64_t>(width) * bitsPerPixel + 31;
    return static_cast<int32_t>(bits / 32 * 4);
}

uint8_t MaxOfBytes(TPixelBytes value, uint8_t count) {
    return MaxOfBytes(value.Bytes, count < 4 ? count : 4);
}

uint8_t MinOfBytes(TPixelBytes value, uint8_t count) {
    uint8_t m = value.Bytes[0];
    // Count 0 still yields the first byte, and counts above 4 stop at the pixel's end.
    for (uint8_t k = 1; k < count && k < 4; ++k)
        if (value.Bytes[k] < m) m = value.Bytes[k];
    return m;
}

}  // namespace tintora
