/*
 * Carries a correction measured at 8 bits over to 16-bit samples, in place. ApplyStoredCorrection
 * fetches the tables and gamma from the library, then walks the pixels row by row. Each processed
 * channel goes through InterpolateLevel, and the brightest result selects one gain from WideGamma
 * that scales them all. A correction has to be stored beforehand, otherwise the picture is left as
 * it was.
 */
#include "WideCorrection.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "LutExport.h"

namespace tool {

namespace {

bool Inside(const TClipArea *area, int32_t x, int32_t y) {
    if (area == nullptr) return true;
    if (x < area->Left || x >= area->Right || y < area->Top || y >= area->Bottom) return false;
    return area->Region == nullptr || area->Region->Contains(area->Region->Context, x, y) != 0;
}

}  // namespace

uint16_t InterpolateLevel(const TLevelTable &table, uint16_t sample) {
    const int i = sample / 257, r = sample % 257;
    // Besides being exact, this keeps the top sample inside the table: 65535 gives i = 255 and r =
    // 0, so table[i + 1] is not read there. Sample 300 gives i = 1, r = 43.
    if (r == 0) return static_cast<uint16_t>(table[i] * 257);
    return static_cast<uint16_t>(table[i] * (257 - r) + table[i + 1] * r);
}

WideGamma::WideGamma(double gamma) {
    // As at 8 bits: the exponent is taken as float32, and above 1 its
    // reciprocal is rounded to float32 too.
    const float g = static_cast<float>(gamma);
    const long double exponent = g > 1.0f ? static_cast<long double>(static_cast<float>(1.0f / g)) : g;
    // The loop starts at 1 because the gain divides by m; black has its own entry.
    gains_[0] = 0.0L;
    for (int m = 1; m < 65536; ++m) {
        const long double t = static_cast<long double>(m) / 65535.0L;
        const long double f = g >= 1.0f
                                  ? 65535.0L * std::pow(t, exponent)
                                  : 65535.0L - 65535.0L * std::pow(1.0L - t, static_cast<long double>(g));
        gains_[m] = f / static_cast<long double>(m);
    }
}

bool ApplyStoredCorrection(WideImage &wide, int32_t processed, const TClipArea *area) {
    TCorrectionTables tables;
    double gamma = 1.0;
    if (!StoredColourCorrection(tables, gamma)) return false;
    // On the heap because 65536 long doubles can take 1 MiB of stack. Null means tables only.
    const std::unique_ptr<WideGamma> gains = GammaIsOff(gamma) ? nullptr : std::make_unique<WideGamma>(gamma);
    const int32_t channels = wide.Channels;
    processed = std::min(processed, channels);
    for (int32_t y = 0; y < wide.Height; ++y) {
        uint16_t *p = wide.Row(y);
        for (int32_t x = 0; x < wide.Width; ++x, p += channels) {
            if (!Inside(area, x, y)) continue;
            uint16_t brightest = 0;
            for (int32_t k = 0; k < processed; ++k) {
                p[k] = InterpolateLevel(tables.Table[k], p[k]);
                brightest = std::max(brightest, p[k]);
            }
            if (!gains) continue;
            const long double gain = gains->Gain(brightest);
            for (int32_t k = 0; k < processed; ++k) {
                // nearbyint rounds halves to even in the default rounding mode.
                const long double v = std::nearbyint(static_cast<long double>(p[k]) * gain);
                // The cap comes before the cast, which could not hold a larger value.
                p[k] = static_cast<uint16_t>(std::min(v, 65535.0L));
            }
        }
    }
    return true;
}

}  // namespace tool
