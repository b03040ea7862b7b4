#include "layers/ColorCube.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "layers/RatioTable.h"
#include "platform/Platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintora {

namespace {

// The bitmap holds one 256 x 256 plane per green level; in a plane, row R is
// red and column B is blue. LSB-first within a byte.
constexpr uint64_t kBitmapBytes = uint64_t{1} << 21;
constexpr uint64_t kPlaneBytes = 256 * 256 / 8;
constexpr int kRowBytes = 256 / 8;

// Cover counts are kept modulo 2^16: a cell is covered by at most one
// rectangle per range of a chunk, so every true count fits, and sums taken
// modulo 2^16 give it exactly whatever they pass through on the way.
using TCount = uint16_t;

// The 2D difference array of one plane: one extra row and column take the
// closing corners of rectangles that end at 255. Rows are padded to a whole
// number of vectors, so the row passes run with a fixed length.
constexpr int kDiffStride = 264;
constexpr uint64_t kDiffBytes = uint64_t{kDiffStride} * 257 * sizeof(TCount);
constexpr uint64_t kDirtyBytes = 264;

// Ranges are prepared in chunks, so the work area stays small whatever the
// range count; planes are ORed, so chunks combine exactly.
constexpr int32_t kChunk = 32767;
constexpr uint64_t kBandBytes = (uint64_t{kChunk} * 2 + 7) / 8 * 8;
constexpr uint64_t kIndexBytes = uint64_t{kChunk} * sizeof(int32_t);

// A range whose band holds the plane being built, copied so that a plane
// reads its ranges in order; High: the band's last level.
struct TActiveRange {
    TColorRange Range;
    uint8_t High;
};
constexpr uint64_t kActiveBytes = uint64_t{kChunk} * sizeof(TActiveRange);

// The four ratio bounds of the active ranges, LowRG, HighRG + 1, LowBG and
// HighBG + 1, each as 2 x bound - 1 held to 65535 (0 for a bound of 0), in
// columns with room for a whole last block of eight.
constexpr int32_t kBoundColumn = kChunk + 9;
constexpr uint64_t kBoundBytes = 4 * uint64_t{kBoundColumn} * sizeof(uint16_t);

struct Plane {
    TCount *diff;
    uint8_t *dirty;  // rows holding differences
    int minR = 256, maxR = -1, minB = 256, maxB = -1;

    void Add(int r0, int r1, int b0, int b1) {
        if (r0 > r1 || b0 > b1) return;
        diff[r0 * kDiffStride + b0] += 1;
        diff[r0 * kDiffStride + b1 + 1] -= 1;
        diff[(r1 + 1) * kDiffStride + b0] -= 1;
        diff[(r1 + 1) * kDiffStride + b1 + 1] += 1;
        dirty[r0] = dirty[r1 + 1] = 1;
        minR = std::min(minR, r0);
        maxR = std::max(maxR, r1);
        minB = std::min(minB, b0);
        maxB = std::max(maxB, b1);
    }

#if defined(__SSE2__)
    // One row with differences: adds them into column (zeroing them) and
    // gives the row's cover flags of bytes firstByte..lastByte, eight cells a
    // byte, LSB-first, from the running sums along blue.
    static void ResolveRow(TCount *d, TCount *column, int firstByte, int lastByte, uint8_t *flags) {
        for (int b = 0; b < kDiffStride; b += 8) {
            auto *c = reinterpret_cast<__m128i *>(column + b);
            auto *at = reinterpret_cast<__m128i *>(d + b);
            _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_loadu_si128(at)));
            _mm_storeu_si128(at, _mm_setzero_si128());
        }
        __m128i carry = _mm_setzero_si128();  // the sum so far in every lane
        for (int k = firstByte; k <= lastByte; ++k) {
            __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + 8 * k));
            run = _mm_add_epi16(run, _mm_slli_si128(run, 2));
            run = _mm_add_epi16(run, _mm_slli_si128(run, 4));
            run = _mm_add_epi16(run, _mm_slli_si128(run, 8));
            run = _mm_add_epi16(run, carry);
            carry = _mm_shufflehi_epi16(run, 0xFF);
            carry = _mm_unpackhi_epi64(carry, carry);
            const __m128i clear = _mm_cmpeq_epi16(run, _mm_setzero_si128());
            const int bits = _mm_movemask_epi8(_mm_packs_epi16(clear, clear)) & 0xFF;
            flags[k] = static_cast<uint8_t>(~bits);
        }
    }
#endif

    // Sums the differences inside the bounding box, ORs the covered cells
    // into the plane's bits and leaves the difference array zero again. A row
    // without differences covers what the row above covers, so its flags
    // are reused.
    void Resolve(uint8_t *planeBits) {
        if (maxR < 0) return;
        // Whole bytes of the rows, so that flags pack eight at a time.
        const int firstByte = minB >> 3, lastByte = maxB >> 3;
        // column[b]: the differences along blue of the current row.
        TCount column[kDiffStride] = {};
        uint8_t flags[256] = {};
        for (int r = minR; r <= maxR; ++r) {
#if defined(__SSE2__)
            if (dirty[r]) {
                dirty[r] = 0;
                ResolveRow(diff + r * kDiffStride, column, firstByte, lastByte, flags);
            }
            uint8_t *rowBits = planeBits + r * kRowBytes;
            for (int k = firstByte; k <= lastByte; ++k) rowBits[k] |= flags[k];
#else
            if (dirty[r]) {
                dirty[r] = 0;
                TCount *d = diff + r * kDiffStride;
                for (int b = 0; b < kDiffStride; ++b) {
                    column[b] += d[b];
                    d[b] = 0;
                }
                TCount run = 0;
                for (int b = firstByte * 8; b < lastByte * 8 + 8; ++b) {
                    run = static_cast<TCount>(run + column[b]);
                    flags[b] = run != 0 ? 1 : 0;
                }
            }
            uint8_t *rowBits = planeBits + r * kRowBytes;
            for (int k = firstByte; k <= lastByte; ++k) {
                const uint8_t *f = flags + 8 * k;
                // Eight 0/1 bytes gathered into one bit each, bit j from f[j].
                const uint64_t spread = uint64_t{f[0]} | uint64_t{f[1]} << 8 | uint64_t{f[2]} << 16 |
                                        uint64_t{f[3]} << 24 | uint64_t{f[4]} << 32 | uint64_t{f[5]} << 40 |
                                        uint64_t{f[6]} << 48 | uint64_t{f[7]} << 56;
                rowBits[k] |= static_cast<uint8_t>((spread * 0x0102040810204080ull) >> 56);
            }
#endif
        }
        std::memset(diff + (maxR + 1) * kDiffStride, 0, kDiffStride * sizeof(TCount));
        dirty[maxR + 1] = 0;
        minR = minB = 256;
        maxR = maxB = -1;
    }
};

// The green levels on which a range can match anything: not above HighMax,
// and high enough that some byte can reach LowMax. A level below LowMax
// needs red or blue at LowMax or more, whose ratio to green is at most
// H + 1/2 for the largest high ratio bound H; the band is kept one level
// wider than that bound, so it never drops a matching plane. Nor low
// enough that neither red nor blue can reach its low ratio bound: both are
// at most the largest byte, whose ratio to green only falls as green rises,
// so the band ends below the first level where that ratio is under the
// larger low bound.
void GreenBand(const TColorRange &range, uint8_t &low, uint8_t &high) {
    if (range.LowMax > 255 || range.LowMax > range.HighMax) {
        low = 1;
        high = 0;
        return;
    }
    const int largest = std::min<int>(range.HighMax, 255);
    const int64_t h = std::max(range.HighRG, range.HighBG);
    const int64_t g = 200 * static_cast<int64_t>(range.LowMax) / (2 * h + 1) - 1;
    low = static_cast<uint8_t>(std::clamp<int64_t>(std::min<int64_t>(g, range.LowMax), 0, 255));
    // The first level above largest, or with RatioTable[largest][level] below the bound.
    const uint16_t bound = std::max(range.LowRG, range.LowBG);
    int below = 0, past = largest + 1;
    while (below < past) {
        const int mid = (below + past) / 2;
        if (RatioTable[largest][mid] >= bound)
            below = mid + 1;
        else
            past = mid;
    }
    if (below == 0) {
        low = 1;
        high = 0;
        return;
    }
    high = static_cast<uint8_t>(below - 1);
}

// Adds the part of one plane a range matches: the red and blue intervals its
// ratio bounds allow, cut by the Max interval into at most two rectangles.
// levels: FirstLevelAtLeast of LowRG, HighRG + 1, LowBG and HighBG + 1.
void AddRangeAt(Plane &plane, const TColorRange &range, int green, const int (&levels)[4]) {
    const int hi = std::min<int>(range.HighMax, 255);
    const int lo = range.LowMax;
    const int r0 = levels[0];
    const int r1 = std::min(levels[1] - 1, hi);
    if (r0 > r1) return;
    const int b0 = levels[2];
    const int b1 = std::min(levels[3] - 1, hi);
    if (b0 > b1) return;
    if (green >= lo) {
        plane.Add(r0, r1, b0, b1);
        return;
    }
    // Green is below LowMax: red reaches it, or else blue does.
    plane.Add(std::max(r0, lo), r1, b0, b1);
    plane.Add(r0, std::min(r1, lo - 1), std::max(b0, lo), b1);
}

#if defined(__SSE2__)
// AddRange for up to eight active ranges (n of them) and their bounds,
// column by column kBoundColumn apart, with the four levels of each found
// in 16-bit lanes as FirstLevelAtLeast finds them. A bound whose product
// with green reaches 256 x 200 has level 256, so each is first held to the
// smallest that does: the products then fit 16 bits, and are divided by
// 200 as a multiply-high by 2^19 / 25 of an eighth of them (exact below 2^16).
// Only at a halfway point does the table decide, for the lanes found there.
void AddEightRanges(Plane &plane, const TActiveRange *ranges, const uint16_t *bounds, int n, int green) {
    const int divisor = green == 0 ? 1 : green;
    const __m128i d = _mm_set1_epi16(static_cast<short>(divisor));
    const __m128i held = _mm_set1_epi16(static_cast<short>((256 * 200 + divisor - 1) / divisor));
    uint16_t level[4][8];
    for (int j = 0; j < 4; ++j) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bounds + j * kBoundColumn));
        v = _mm_sub_epi16(v, _mm_subs_epu16(v, held));  // the smaller of v and held
        const __m128i scaled = _mm_mullo_epi16(v, d);
        const __m128i q =
            _mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(scaled, 3), _mm_set1_epi16(20972)), 3);
        const __m128i halfway = _mm_cmpeq_epi16(_mm_mullo_epi16(q, _mm_set1_epi16(200)), scaled);
        // q + 1, or q at a halfway point.
        const __m128i at = _mm_add_epi16(_mm_add_epi16(q, _mm_set1_epi16(1)), halfway);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(level[j]), at);
        for (int lanes = _mm_movemask_epi8(halfway) & 0x5555; lanes != 0; lanes &= lanes - 1) {
            const int k = std::countr_zero(static_cast<unsigned>(lanes)) / 2;
            const int32_t ratio = (bounds[j * kBoundColumn + k] + 1) / 2;
            if (level[j][k] <= 255 && RatioTable[level[j][k]][green] < ratio) ++level[j][k];
        }
    }
    for (int k = 0; k < n; ++k) {
        const int levels[4] = {std::min<int>(level[0][k], 256), std::min<int>(level[1][k], 256),
                               std::min<int>(level[2][k], 256), std::min<int>(level[3][k], 256)};
        AddRangeAt(plane, ranges[k].Range, green, levels);
    }
}
#endif

}  // namespace

int FirstLevelAtLeast(int32_t ratio, int green) {
    // A level's table entry is its ratio to green, 100 x level / green,
    // rounded to nearest. That ratio is a fraction with a denominator of at
    // most 255, so unless it is exactly halfway it lies at least 1/510 from
    // any halfway point, far beyond the error of the extended quotient: the
    // entry is at least v exactly when 200 x level > (2v - 1) x green. Only
    // at a halfway point does the table's own rounding decide.
    if (ratio <= 0) return 0;
    const uint32_t divisor = green == 0 ? 1u : static_cast<uint32_t>(green);
    const uint32_t scaled = (2u * static_cast<uint32_t>(ratio) - 1u) * divisor;  // ratio <= 65536: fits
    const uint32_t quotient = scaled / 200u;
    const bool halfway = quotient * 200u == scaled;
    const uint32_t level = halfway ? quotient : quotient + 1u;
    if (halfway && level <= 255u && RatioTable[level][green] < ratio) return static_cast<int>(level) + 1;
    return static_cast<int>(std::min(level, 256u));
}

uint64_t TColorCube::BlockBytes() {
    return kBitmapBytes + kDiffBytes + kDirtyBytes + kBandBytes + kIndexBytes + kActiveBytes + kBoundBytes;
}

bool TColorCube::Build(const TColorRange *ranges, int32_t count) {
    Release();
    block_ = static_cast<uint8_t *>(platform::AllocSpareBlock(BlockBytes(), true));
    if (block_ == nullptr) return false;
    uint8_t *bits = block_;
    auto *diff = reinterpret_cast<TCount *>(block_ + kBitmapBytes);
    uint8_t *dirty = block_ + kBitmapBytes + kDiffBytes;
    uint8_t *band = dirty + kDirtyBytes;
    auto *order = reinterpret_cast<int32_t *>(band + kBandBytes);
    auto *active = reinterpret_cast<TActiveRange *>(order + kChunk);
#if defined(__SSE2__)
    auto *bounds = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(active) + kActiveBytes);
#endif
    Plane plane{diff, dirty};

    for (int32_t start = 0; start < count; start += kChunk) {
        const int32_t n = std::min(kChunk, count - start);
        const TColorRange *chunk = ranges + start;
        // Ranges sorted by the first green level of their band, so that each
        // plane visits only the ranges whose band holds it.
        int32_t starts[257] = {};
        for (int32_t i = 0; i < n; ++i) {
            GreenBand(chunk[i], band[2 * i], band[2 * i + 1]);
            if (band[2 * i] <= band[2 * i + 1]) ++starts[band[2 * i] + 1];
        }
        for (int g = 0; g < 256; ++g) starts[g + 1] += starts[g];
        {
            int32_t next[256];
            std::memcpy(next, starts, sizeof next);
            for (int32_t i = 0; i < n; ++i)
                if (band[2 * i] <= band[2 * i + 1]) order[next[band[2 * i]]++] = i;
        }
        int32_t activeCount = 0;
        for (int green = 0; green < 256; ++green) {
#if defined(__SSE2__)
            for (int32_t k = starts[green]; k < starts[green + 1]; ++k) {
                const int32_t i = order[k];
                active[activeCount] = TActiveRange{chunk[i], band[2 * i + 1]};
                const TColorRange &r = chunk[i];
                const int32_t limits[4] = {r.LowRG, int32_t{r.HighRG} + 1, r.LowBG, int32_t{r.HighBG} + 1};
                for (int j = 0; j < 4; ++j)
                    bounds[j * kBoundColumn + activeCount] =
                        static_cast<uint16_t>(limits[j] == 0 ? 0 : std::min(2 * limits[j] - 1, 65535));
                ++activeCount;
            }
            for (int32_t k = 0; k < activeCount;) {
                if (active[k].High < green) {
                    --activeCount;
                    active[k] = active[activeCount];
                    for (int j = 0; j < 4; ++j)
                        bounds[j * kBoundColumn + k] = bounds[j * kBoundColumn + activeCount];
                    continue;
                }
                ++k;
            }
            for (int32_t k = 0; k < activeCount; k += 8)
                AddEightRanges(plane, active + k, bounds + k, std::min(8, activeCount - k), green);
#else
            for (int32_t k = starts[green]; k < starts[green + 1]; ++k) {
                const int32_t i = order[k];
                active[activeCount++] = TActiveRange{chunk[i], band[2 * i + 1]};
            }
            for (int32_t k = 0; k < activeCount;) {
                if (active[k].High < green) {
                    active[k] = active[--activeCount];
                    continue;
                }
                const TColorRange &r = active[k].Range;
                const int levels[4] = {
                    FirstLevelAtLeast(r.LowRG, green), FirstLevelAtLeast(int32_t{r.HighRG} + 1, green),
                    FirstLevelAtLeast(r.LowBG, green), FirstLevelAtLeast(int32_t{r.HighBG} + 1, green)};
                AddRangeAt(plane, r, green, levels);
                ++k;
            }
#endif
            plane.Resolve(bits + green * kPlaneBytes);
        }
    }
    bits_ = bits;
    return true;
}

void TColorCube::Release() {
    platform::FreeBlock(block_);
    block_ = nullptr;
    bits_ = nullptr;
}

}  // namespace tintora
