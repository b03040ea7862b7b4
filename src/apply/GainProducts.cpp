#include "apply/GainProducts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tintora {

namespace {

// What packing a 16-bit lane to a byte gives: the lane read as signed,
// held to 0..255.
uint8_t Packed(uint16_t lane) {
    const auto value = static_cast<int16_t>(lane);
    return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255));
}

// ---- Wide products (short and long forms) ----------------------------------

// x = floor(v * M / 2^16) in 16 bits (wrapping, as the lanes do), then
// rounded half up at 2^(shift + 1).
uint8_t WideProduct(uint32_t v, uint32_t multiplier, int shift) {
    const uint32_t a = multiplier >> 16, b = multiplier & 0xFFFF;
    const auto x = static_cast<uint16_t>(v * a + ((v * b) >> 16));
    return Packed(static_cast<uint16_t>(((uint32_t{x} >> shift) + 1) >> 1));
}

// Whether a form's product gives row m's value for every v <= m.
template <typename Product>
bool FitsRow(const uint8_t (&row)[256], int m, const Product &product) {
    for (int v = 0; v <= m; ++v)
        if (product(static_cast<uint32_t>(v)) != row[v]) return false;
    return true;
}

bool FitsWide(const uint8_t (&row)[256], int m, uint32_t multiplier, int shift) {
    return FitsRow(row, m, [&](uint32_t v) { return WideProduct(v, multiplier, shift); });
}

// For every m a multiplier M below limit: the gain itself, in the
// multiplier's units, is tried first (exact for all but the rows whose
// products come close to a rounding point); else each v bounds M to an
// interval, (2r - 1) * 2^(16 + shift) <= v * M < (2r + 1) * 2^(16 + shift),
// and a multiplier exists where the intervals meet. False when some m has none.
bool FitWide(const TGainLookup &lookup, const TGainTable &gains, int shift, int64_t limit,
             uint32_t (&multipliers)[256]) {
    const int64_t unit = int64_t{1} << (16 + shift);
    for (int m = 0; m < 256; ++m) {
        if (lookup[m][0] != 0) return false;
        const double scaled = std::nearbyint(static_cast<double>(gains[m]) * static_cast<double>(2 * unit));
        if (scaled >= 0.0 && scaled < static_cast<double>(limit) &&
            FitsWide(lookup[m], m, static_cast<uint32_t>(scaled), shift)) {
            multipliers[m] = static_cast<uint32_t>(scaled);
            continue;
        }
        int64_t lo = 0, hi = limit - 1;
        for (int v = 1; v <= m; ++v) {
            const int64_t r = lookup[m][v];
            lo = std::max(lo, ((2 * r - 1) * unit + v - 1) / v);
            hi = std::min(hi, ((2 * r + 1) * unit - 1) / v);
        }
        if (lo > hi) return false;
        const auto multiplier = static_cast<uint32_t>(lo + (hi - lo) / 2);
        if (!FitsWide(lookup[m], m, multiplier, shift)) return false;
        multipliers[m] = multiplier;
    }
    return true;
}

// The largest shift at which every m's brightest product still fits a
// multiplier below 2^24: a short product is exact only at the shift's
// precision, and it needs the headroom of the largest gain.
int ShortShift(const TGainLookup &lookup) {
    int shift = 7;
    for (int m = 1; m < 256 && shift >= 0; ++m) {
        const int64_t r = lookup[m][m];
        while (shift >= 0 && ((2 * r - 1) * (int64_t{1} << (16 + shift)) + m - 1) / m >= (int64_t{1} << 24))
            --shift;
    }
    return shift;
}

bool FitWideForm(const TGainLookup &lookup, const TGainTable &gains, GainForm form, TVectorTables &vector) {
    uint32_t multipliers[256];
    const int shift = form == GainForm::Short ? ShortShift(lookup) : 7;
    const int64_t limit = form == GainForm::Short ? int64_t{1} << 24 : int64_t{1} << 32;
    if (shift < 0 || !FitWide(lookup, gains, shift, limit, multipliers)) return false;
    uint8_t a[2][256], b[2][256];
    for (int m = 0; m < 256; ++m) {
        a[0][m] = static_cast<uint8_t>(multipliers[m] >> 16);
        a[1][m] = static_cast<uint8_t>(multipliers[m] >> 24);
        b[0][m] = static_cast<uint8_t>(multipliers[m]);
        b[1][m] = static_cast<uint8_t>(multipliers[m] >> 8);
    }
    for (int k = 0; k < 2; ++k) {
        SplitTable(a[k], vector.GainA[k]);
        SplitTable(b[k], vector.GainB[k]);
    }
    vector.GainShift = shift;
    return true;
}

// ---- Split products -----------------------------------------------------------
//
// Within a class of 16 brightest bytes the gains differ little (they fall or
// rise smoothly with m), so a whole offset n and a scale P = 2^p common to the
// class leave a remainder that a 16-bit multiplier carries at full precision:
// out = n * v + floor((floor(v * P * M / 2^16) + 1) / 2).

struct TClassForm {
    uint32_t Scale;  // P, a byte: 2^p, or 255 in place of 2^8
    uint32_t Offset;
};

// The lanes put each result byte back without packing, so a product counts
// only where it is the byte itself: the whole sum, not held or wrapped, must
// be the table's value (v * P stays below 2^16).
uint32_t SplitProduct(uint32_t v, uint32_t multiplier, TClassForm form) {
    const uint32_t x = (v * form.Scale * multiplier) >> 16;
    return ((x + 1) >> 1) + v * form.Offset;
}

bool FitsSplit(const uint8_t (&row)[256], int m, uint32_t multiplier, TClassForm form) {
    return FitsRow(row, m, [&](uint32_t v) { return SplitProduct(v, multiplier, form); });
}

// A 16-bit multiplier for row m in the class's form: from the remaining gain
// first, else from the intervals (2r' - 1) * 2^16 <= v * P * M < (2r' + 1) * 2^16,
// r' = r - n * v. -1 when there is none.
int32_t FitSplitRow(const uint8_t (&row)[256], int m, double gain, TClassForm form) {
    if (int64_t{m} * form.Scale > 0xFFFF) return -1;  // v * P must not wrap
    const double guess = std::nearbyint((gain - static_cast<double>(form.Offset)) * 131072.0 /
                                        static_cast<double>(form.Scale));
    if (guess >= 0.0 && guess <= 65535.0 && FitsSplit(row, m, static_cast<uint32_t>(guess), form))
        return static_cast<int32_t>(guess);
    int64_t lo = 0, hi = 0xFFFF;
    for (int v = 1; v <= m; ++v) {
        const int64_t r = int64_t{row[v]} - int64_t{form.Offset} * v;
        const int64_t step = int64_t{v} * form.Scale;
        lo = std::max(lo, ((2 * r - 1) * 65536 + step - 1) / step);
        hi = std::min(hi, ((2 * r + 1) * 65536 - 1) / step);
        if (r < 0 || lo > hi) return -1;
    }
    const auto multiplier = static_cast<uint32_t>(lo + (hi - lo) / 2);
    return FitsSplit(row, m, multiplier, form) ? static_cast<int32_t>(multiplier) : -1;
}

// The class's offset is the whole part of its smallest gain (or one less),
// its shift the smallest at which the largest remainder's multiplier fits
// below 2^16, or one less (the intervals may still find room there): the
// finest multipliers that can hold the class. P must fit a byte: 255 stands
// in for 2^8, just as fine.
bool FitSplitClass(const TGainLookup &lookup, const TGainTable &gains, int c, TClassForm &form,
                   uint16_t (&multipliers)[256]) {
    double least = 1e30, most = 0.0;
    for (int m = std::max(16 * c, 1); m < 16 * c + 16; ++m) {
        const double g = gains[m];
        if (!(g >= 0.0 && g < 256.0)) return false;
        least = std::min(least, g);
        most = std::max(most, g);
    }
    const auto whole = static_cast<int>(least);
    for (int offset = whole; offset >= std::max(whole - 1, 0); --offset) {
        int shift = 0;
        while (shift < 9 && (most - offset) * std::ldexp(1.0, 17 - shift) > 65535.0) ++shift;
        for (int p = std::max(shift - 1, 0); p <= std::min(shift, 8); ++p) {
            const TClassForm tried{p < 8 ? 1u << p : 255u, static_cast<uint32_t>(offset)};
            bool all = true;
            for (int m = 16 * c; m < 16 * c + 16 && all; ++m) {
                if (lookup[m][0] != 0) return false;
                const int32_t multiplier = FitSplitRow(lookup[m], m, gains[m], tried);
                all = multiplier >= 0;
                if (all) multipliers[m] = static_cast<uint16_t>(multiplier);
            }
            if (all) {
                form = tried;
                return true;
            }
        }
    }
    return false;
}

bool FitSplitForm(const TGainLookup &lookup, const TGainTable &gains, TVectorTables &vector) {
    uint16_t multipliers[256];
    uint8_t scales[16], offsets[16];
    for (int c = 0; c < 16; ++c) {
        TClassForm form{};
        if (!FitSplitClass(lookup, gains, c, form, multipliers)) return false;
        scales[c] = static_cast<uint8_t>(form.Scale);
        offsets[c] = static_cast<uint8_t>(form.Offset);
    }
    uint8_t low[256], high[256];
    for (int m = 0; m < 256; ++m) {
        low[m] = static_cast<uint8_t>(multipliers[m]);
        high[m] = static_cast<uint8_t>(multipliers[m] >> 8);
    }
    SplitTable(low, vector.GainB[0]);
    SplitTable(high, vector.GainB[1]);
    for (int i = 0; i < 32; ++i) {
        vector.GainClass[0][i] = scales[i % 16];
        vector.GainClass[1][i] = offsets[i % 16];
    }
    return true;
}

}  // namespace

GainForm FitGainProducts(const TGainLookup &lookup, const TGainTable &gains, TVectorTables &vector,
                         GainForm best) {
    if (best >= GainForm::Split && FitSplitForm(lookup, gains, vector)) return GainForm::Split;
    if (best >= GainForm::Short && FitWideForm(lookup, gains, GainForm::Short, vector))
        return GainForm::Short;
    if (best >= GainForm::Long && FitWideForm(lookup, gains, GainForm::Long, vector)) return GainForm::Long;
    return GainForm::None;
}

}  // namespace tintora
