#include "analysis/ImageStatistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "apply/CpuPath.h"
#include "apply/VectorTables.h"
#include "common/Bands.h"
#include "common/ImageGeometry.h"

namespace tintora {

namespace {

// The clipped rectangle to visit, empty when the image cannot be read.
TRect ScanArea(const TImageInfo &info, const TRect *rect) {
    if (!ReadableImage(info)) return TRect{0, 0, 0, 0};
    return ClipRect(rect, info.Width, info.Height);
}

template <int Bpp>
TPixelBytes ReadPixel(const uint8_t *p) {
    TPixelBytes v{{0, 0, 0, 0}};
    for (int k = 0; k < Bpp; ++k) v.Bytes[k] = p[k];
    return v;
}

// Written out rather than looped: these run once per pixel of the
// whole-image search.
template <int Bpp>
int32_t SumOf(const uint8_t *p) {
    if constexpr (Bpp == 4) return int32_t{p[0]} + p[1] + p[2] + p[3];
    return int32_t{p[0]} + p[1] + p[2];
}

template <int Bpp>
bool HasByte(const uint8_t *p, uint8_t value) {
    if constexpr (Bpp == 4) return p[0] == value || p[1] == value || p[2] == value || p[3] == value;
    return p[0] == value || p[1] == value || p[2] == value;
}

struct TExtremeEntry {
    TPixelBytes Pixel;
    int32_t Sum;
};

constexpr int kMaxExtremes = 100;

// Pixels are screened in blocks: once the lists are full, almost no pixel of
// a large image beats either list, and a block whose sums all lie within
// [darkLast, brightLast] is passed over without touching the lists. The
// screen may flag a block that holds no candidate (the 24-bit screen also
// sums byte triples that straddle two pixels); such a block is simply
// visited pixel by pixel, so the outcome is that of visiting every pixel.
constexpr int32_t kBlockPixels = 32;

#if defined(__SSE2__)
// Smallest and largest sum of the block's pixels, as 16-bit lanes; reads the
// block's bytes and, for 24-bit pixels, the 2 bytes that follow it. A 32-bit
// pixel that cannot join a list is left out of that list's bound: with a
// fourth byte of 255 throughout, no pixel ever joins the bright list when
// saturated pixels are excluded, and its bound would flag every block.
template <int Bpp, bool Exclusions>
void BlockSumBounds(const uint8_t *p, bool excludeSaturated, bool excludeZero, __m128i &lowest,
                    __m128i &highest) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Bpp == 4 && !Exclusions) {
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        const __m128i ones = _mm_set1_epi16(1);
        for (int32_t i = 0; i < kBlockPixels * 4; i += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16));
            const __m128i pa = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8));
            const __m128i pb = _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8));
            const __m128i sums = _mm_packs_epi32(_mm_madd_epi16(pa, ones), _mm_madd_epi16(pb, ones));
            lowest = _mm_min_epi16(lowest, sums);
            highest = _mm_max_epi16(highest, sums);
        }
    } else if constexpr (Bpp == 4) {
        // Bytes 0+1 and 2+3 of each pixel in 16-bit lanes, then one 32-bit
        // sum per pixel (below 1021); a left-out pixel gets -1 for the bright
        // bound and 32767 for the dark one.
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        const __m128i ones = _mm_set1_epi16(1);
        const __m128i allSet = _mm_set1_epi32(-1);
        const __m128i satOn = excludeSaturated ? allSet : zero;
        const __m128i zeroOn = excludeZero ? allSet : zero;
        const __m128i darkFill = _mm_set1_epi32(INT16_MAX);
        const auto bounds = [&](__m128i x, __m128i &bright, __m128i &dark) {
            const __m128i pairs = _mm_add_epi16(_mm_and_si128(x, lowBytes), _mm_srli_epi16(x, 8));
            const __m128i sums = _mm_madd_epi16(pairs, ones);
            // Lanes holding a 255 (or a 0) byte: not equal to zero after the
            // byte compare.
            const __m128i sat = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_cmpeq_epi8(x, allSet), zero), satOn);
            const __m128i nil = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_cmpeq_epi8(x, zero), zero), zeroOn);
            bright = _mm_or_si128(sums, sat);
            dark = _mm_or_si128(_mm_andnot_si128(nil, sums), _mm_and_si128(nil, darkFill));
        };
        for (int32_t i = 0; i < kBlockPixels * 4; i += 32) {
            __m128i ba, da, bb, db;
            bounds(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), ba, da);
            bounds(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16)), bb, db);
            lowest = _mm_min_epi16(lowest, _mm_packs_epi32(da, db));
            highest = _mm_max_epi16(highest, _mm_packs_epi32(ba, bb));
        }
    } else {
        // Every run of three bytes starting in the block: a superset of the
        // pixels' sums.
        (void)excludeSaturated;
        (void)excludeZero;
        for (int32_t i = 0; i < kBlockPixels * 3; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 2));
            const __m128i lo =
                _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                              _mm_unpacklo_epi8(c, zero));
            const __m128i hi =
                _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                              _mm_unpackhi_epi8(c, zero));
            lowest = _mm_min_epi16(lowest, _mm_min_epi16(lo, hi));
            highest = _mm_max_epi16(highest, _mm_max_epi16(lo, hi));
        }
    }
}

// True when some pixel of the block may beat brightLast or darkLast. The
// bounds of all pixels are taken first; only a block they flag is looked at
// again without the pixels the exclusions keep off the lists.
template <int Bpp, bool Exclusions = false>
bool BlockMayHoldCandidate(const uint8_t *p, int32_t brightLast, int32_t darkLast, bool excludeSaturated,
                           bool excludeZero) {
    __m128i lowest = _mm_set1_epi16(INT16_MAX);
    __m128i highest = _mm_set1_epi16(INT16_MIN);
    BlockSumBounds<Bpp, Exclusions>(p, excludeSaturated, excludeZero, lowest, highest);
    const __m128i above = _mm_cmpgt_epi16(highest, _mm_set1_epi16(static_cast<int16_t>(brightLast)));
    const __m128i below = _mm_cmplt_epi16(lowest, _mm_set1_epi16(static_cast<int16_t>(darkLast)));
    if (_mm_movemask_epi8(_mm_or_si128(above, below)) == 0) return false;
    if constexpr (Bpp == 4 && !Exclusions) {
        if (excludeSaturated || excludeZero)
            return BlockMayHoldCandidate<4, true>(p, brightLast, darkLast, excludeSaturated, excludeZero);
    }
    return true;
}
#endif

// The brightest and the darkest pixels met so far, by their sums; equal sums
// stay behind the entries met earlier. Position 0 is unused so that
// positions run 1..count as the lists are described; the sentinels lie
// outside the sums real pixels can have.
template <int Bpp>
class TExtremeLists {
public:
    static constexpr int32_t kNoBright = -1;
    static constexpr int32_t kNoDark = Bpp * 255 + 1;

    TExtremeLists(int brightCount, int darkCount) : brightCount_(brightCount), darkCount_(darkCount) {
        for (int k = 1; k <= brightCount; ++k) bright_[k] = {FilledPixel(0), kNoBright};
        for (int k = 1; k <= darkCount; ++k) dark_[k] = {FilledPixel(255), kNoDark};
    }

    // The sums a pixel has to beat, kept apart from the lists so that the
    // common case (no insertion) touches nothing but the pixel.
    int32_t BrightLast() const { return brightLast_; }
    int32_t DarkLast() const { return darkLast_; }

    // An entry goes behind every entry whose sum it does not beat, and the
    // entries behind it move one place down, the last falling out.
    void OfferBright(const TExtremeEntry &e) {
        Insert(bright_, brightCount_, e, [](int32_t held, int32_t sum) { return held < sum; });
        brightLast_ = bright_[brightCount_].Sum;
    }
    void OfferDark(const TExtremeEntry &e) {
        Insert(dark_, darkCount_, e, [](int32_t held, int32_t sum) { return held > sum; });
        darkLast_ = dark_[darkCount_].Sum;
    }

    // The lists of a later part of the picture, as if its pixels had been
    // met here: entries in their own order, each behind the equal ones
    // already held.
    void Merge(const TExtremeLists &later) {
        for (int k = 1; k <= brightCount_; ++k)
            if (later.bright_[k].Sum != kNoBright && later.bright_[k].Sum > brightLast_)
                OfferBright(later.bright_[k]);
        for (int k = 1; k <= darkCount_; ++k)
            if (later.dark_[k].Sum != kNoDark && later.dark_[k].Sum < darkLast_) OfferDark(later.dark_[k]);
    }

    // The last entry of each list that holds a pixel.
    void Pick(TPixelBytes &brightPixel, TPixelBytes &darkPixel) const {
        for (int k = brightCount_; k >= 1; --k)
            if (bright_[k].Sum != kNoBright) {
                brightPixel = bright_[k].Pixel;
                break;
            }
        for (int k = darkCount_; k >= 1; --k)
            if (dark_[k].Sum != kNoDark) {
                darkPixel = dark_[k].Pixel;
                break;
            }
    }

private:
    // The list is ordered: the entries that e beats (beaten(held, sum)) form
    // its tail, and e takes the place of the first of them.
    template <class Beaten>
    static void Insert(TExtremeEntry (&list)[kMaxExtremes + 1], int count, const TExtremeEntry &e,
                       Beaten beaten) {
        const TExtremeEntry *const first = std::partition_point(
            list + 1, list + count, [&](const TExtremeEntry &held) { return !beaten(held.Sum, e.Sum); });
        const auto k = first - list;
        std::memmove(list + k + 1, list + k, sizeof(TExtremeEntry) * static_cast<size_t>(count - k));
        list[k] = e;
    }

    int brightCount_;
    int darkCount_;
    TExtremeEntry bright_[kMaxExtremes + 1];
    TExtremeEntry dark_[kMaxExtremes + 1];
    int32_t brightLast_ = kNoBright;
    int32_t darkLast_ = kNoDark;
};

// Offers the pixels of rows r.Top .. r.Bottom - 1 in scan order.
template <int Bpp>
void CollectExtremes(const TImageInfo &info, const TRect &r, bool excludeSaturated, bool excludeZero,
                     TExtremeLists<Bpp> &lists) {
    const auto visit = [&](const uint8_t *p) {
        const int32_t sum = SumOf<Bpp>(p);
        if (sum > lists.BrightLast() && !(excludeSaturated && HasByte<Bpp>(p, 255)))
            lists.OfferBright({ReadPixel<Bpp>(p), sum});
        if (sum < lists.DarkLast() && !(excludeZero && HasByte<Bpp>(p, 0)))
            lists.OfferDark({ReadPixel<Bpp>(p), sum});
    };
    const std::ptrdiff_t left = LeftOffset(info.Orientation, r.Left, Bpp);
    const int32_t count = r.Right - r.Left;
    // The chosen path's screen, when it has one, takes the place of the SSE2 one.
    const TVectorKernels *vector = VectorKernelsFor(ActiveCpuPath());
    const TVectorScreen screen = vector != nullptr ? vector->Screen[Bpp - 3] : nullptr;
    const int32_t exclusions = (excludeSaturated ? 1 : 0) | (excludeZero ? 2 : 0);
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const uint8_t *p = RowAt(info, y) + left;
        // The next row of the rectangle in picture order is asked for while
        // this one is screened.
        const std::ptrdiff_t ahead =
            y + 1 < r.Bottom ? NextRowDistance(info.Height, info.RowStride, info.Orientation, y) : 0;
        int32_t i = 0;
        if (screen != nullptr) {
            // The vector screen passes over whole blocks at a time.
            while (count - i >= kBlockPixels) {
                const int32_t passed = screen(p, (count - i) / kBlockPixels, lists.BrightLast(),
                                              lists.DarkLast(), exclusions, ahead);
                i += passed * kBlockPixels;
                p += static_cast<std::ptrdiff_t>(passed) * kBlockPixels * Bpp;
                if (count - i < kBlockPixels) break;
                for (int32_t j = 0; j < kBlockPixels; ++j) visit(p + j * Bpp);
                i += kBlockPixels;
                p += kBlockPixels * Bpp;
            }
        }
#if defined(__SSE2__)
        // A 24-bit block is screened with the 2 bytes after it, so it needs a
        // pixel of the row behind it.
        constexpr int32_t kTail = Bpp == 3 ? 1 : 0;
        for (; i + kBlockPixels + kTail <= count; i += kBlockPixels, p += kBlockPixels * Bpp) {
            // As the vector screens do (a prefetch past the image's end does
            // not fault).
            __builtin_prefetch(p + ahead);
            __builtin_prefetch(p + ahead + 64);
            if (!BlockMayHoldCandidate<Bpp>(p, lists.BrightLast(), lists.DarkLast(), excludeSaturated,
                                            excludeZero))
                continue;
            for (int32_t j = 0; j < kBlockPixels; ++j) visit(p + j * Bpp);
        }
#endif
        for (; i < count; ++i, p += Bpp) visit(p);
    }
}

// With several threads each band of rows keeps lists of its own; merged in
// band order they hold what one scan of the whole rectangle would.
template <int Bpp>
void FindExtremes(const TImageInfo &info, const TRect &r, int brightCount, int darkCount,
                  bool excludeSaturated, bool excludeZero, TPixelBytes &brightPixel, TPixelBytes &darkPixel,
                  int32_t threads) {
    const int32_t rows = r.Bottom - r.Top;
    const int32_t bands = BandCount(rows, int64_t{r.Right - r.Left} * Bpp, threads);
    std::vector<TExtremeLists<Bpp>> lists(static_cast<size_t>(bands),
                                          TExtremeLists<Bpp>(brightCount, darkCount));
    RunEachBand(rows, bands, [&](int32_t band, int32_t first, int32_t count) {
        const TRect part{r.Left, r.Top + first, r.Right, r.Top + first + count};
        CollectExtremes<Bpp>(info, part, excludeSaturated, excludeZero, lists[static_cast<size_t>(band)]);
    });
    for (size_t b = 1; b < lists.size(); ++b) lists[0].Merge(lists[b]);
    lists[0].Pick(brightPixel, darkPixel);
}

// The order class depends on the six comparisons of the bytes alone: bit 0
// b0 < b1, bit 1 b0 > b1, bit 2 b1 < b2, bit 3 b1 > b2, bit 4 b0 < b2, bit 5
// b0 > b2. Scans look the class up by these bits, so noise costs no
// mispredicted branches; the bits come from the signs of the differences
// (arithmetic that compilers do not turn back into branches).
unsigned LessAndGreater(uint8_t a, uint8_t b) {
    const int32_t d = int32_t{a} - int32_t{b};
    return static_cast<uint32_t>(d) >> 31 | (static_cast<uint32_t>(-d) >> 31) << 1;
}

unsigned ComparisonBits(uint8_t b0, uint8_t b1, uint8_t b2) {
    return LessAndGreater(b0, b1) | LessAndGreater(b1, b2) << 2 | LessAndGreater(b0, b2) << 4;
}

constexpr std::array<uint8_t, 64> kOrderClassByComparisons = [] {
    std::array<uint8_t, 64> table{};
    for (int bits = 0; bits < 64; ++bits) {
        const bool ge01 = (bits & 1) == 0, ge10 = (bits & 2) == 0;
        const bool ge12 = (bits & 4) == 0, ge21 = (bits & 8) == 0;
        const bool ge02 = (bits & 16) == 0, ge20 = (bits & 32) == 0;
        table[static_cast<size_t>(bits)] = ge01 && ge12   ? 1
                                           : ge02 && ge21 ? 2
                                           : ge10 && ge02 ? 3
                                           : ge12 && ge20 ? 4
                                           : ge20 && ge01 ? 5
                                                          : 6;
    }
    return table;
}();

// The counts of one scan, by order class: 32-bit counters, added into 64-bit
// totals before any of them could overflow (a rectangle may hold more than
// 2^32 pixels). The area means come this way only where their sums would not
// be exact in doubles (TClassScan serves all others), so pixels are counted
// one at a time.
template <int Bpp>
class TClassCounts {
public:
    static constexpr size_t kClassSize = size_t{Bpp} * 256;
    static constexpr size_t kSize = 6 * kClassSize;

    TClassCounts() : counts_(kSize) {}

    // Counts the row of count pixels from p.
    void CountRow(const uint8_t *p, int32_t count) {
        if (pending_ + static_cast<uint64_t>(count) > UINT32_MAX) Flush();
        pending_ += static_cast<uint64_t>(count);
        uint32_t *const counts = counts_.data();
        for (int32_t i = 0; i < count; ++i, p += Bpp) Count(counts, p, ComparisonBits(p[0], p[1], p[2]));
    }

    // The class with the most pixels (the first of equal ones) and its
    // histograms, each count taken rows times.
    void AddDominant(int64_t rows, TChannelHistograms &hist) {
        Flush();
        int32_t dominant = 0;
        int64_t most = -1;
        for (int32_t c = 0; c < 6; ++c) {
            int64_t pixels = 0;
            for (int v = 0; v < 256; ++v) pixels += totals_[Slot(c, 0, v)];
            if (pixels > most) {
                most = pixels;
                dominant = c;
            }
        }
        for (int k = 0; k < Bpp; ++k)
            for (int v = 0; v < 256; ++v)
                hist[static_cast<size_t>(k)][static_cast<size_t>(v)] += totals_[Slot(dominant, k, v)] * rows;
    }

private:
    static size_t Slot(int32_t classIndex, int k, int v) {
        return static_cast<size_t>(classIndex) * kClassSize + static_cast<size_t>(k) * 256 +
               static_cast<size_t>(v);
    }

    static void Count(uint32_t *counts, const uint8_t *p, unsigned bits) {
        uint32_t *h = counts + kClassOffset[bits];
        uint8_t bytes[Bpp];
        for (int k = 0; k < Bpp; ++k) bytes[k] = p[k];
        for (int k = 0; k < Bpp; ++k) ++h[k * 256 + bytes[k]];
    }

    void Flush() {
        if (totals_.empty()) totals_.assign(kSize, 0);
        for (size_t i = 0; i < kSize; ++i) totals_[i] += counts_[i];
        std::fill(counts_.begin(), counts_.end(), 0u);
        pending_ = 0;
    }

    // Where the counts of each comparison pattern's class start.
    static constexpr std::array<uint32_t, 64> kClassOffset = [] {
        std::array<uint32_t, 64> offsets{};
        for (size_t bits = 0; bits < 64; ++bits)
            offsets[bits] = static_cast<uint32_t>((kOrderClassByComparisons[bits] - 1) * kClassSize);
        return offsets;
    }();

    std::vector<uint32_t> counts_;
    std::vector<int64_t> totals_;
    uint64_t pending_ = 0;
};

// Rows that all start at Bits hold the same pixels, so there one row is
// counted and its counts are taken once per row of the rectangle.
template <int Bpp>
void CountChannels(const TImageInfo &info, const TRect &r, TChannelHistograms &hist) {
    const bool alike = !RowsStored(info.Orientation);
    const int32_t bottom = alike ? r.Top + 1 : r.Bottom;
    const int64_t rows = alike ? int64_t{r.Bottom} - r.Top : 1;
    const std::ptrdiff_t left = LeftOffset(info.Orientation, r.Left, Bpp);
    TClassCounts<Bpp> counts;
    for (int32_t y = r.Top; y < bottom; ++y) counts.CountRow(RowAt(info, y) + left, r.Right - r.Left);
    counts.AddDominant(rows, hist);
}

// The pixel count and the byte sums of the pixels of one order class.
struct TClassTotals {
    int64_t Pixels = 0;
    int64_t Sums[4] = {};
};

#if defined(__SSE2__)
// The area means' scans in SSE2 registers, which every processor the x86
// builds run on has: they need no path of their own.
struct Isa {
    using V = __m128i;
    static constexpr int kLanes = 1;
    [[gnu::always_inline]] static V Load(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const V *>(p));
    }
    template <class T>
    [[gnu::always_inline]] static V LoadAligned(const T *p) {
        return _mm_load_si128(reinterpret_cast<const V *>(p));
    }
    [[gnu::always_inline]] static void StoreAligned(int32_t *p, V v) {
        _mm_store_si128(reinterpret_cast<V *>(p), v);
    }
    [[gnu::always_inline]] static V Zero() { return _mm_setzero_si128(); }
    [[gnu::always_inline]] static V Set1(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
    [[gnu::always_inline]] static V Set1x16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm_and_si128(a, b); }
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm_or_si128(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    [[gnu::always_inline]] static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    [[gnu::always_inline]] static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    [[gnu::always_inline]] static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    [[gnu::always_inline]] static V CmpGt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    [[gnu::always_inline]] static V CmpEq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight16(V a) {
        return _mm_srli_epi16(a, N);
    }
    template <int N>
    [[gnu::always_inline]] static V ShiftRight32(V a) {
        return _mm_srli_epi32(a, N);
    }
    [[gnu::always_inline]] static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    [[gnu::always_inline]] static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    [[gnu::always_inline]] static V MulAdd16(V a, V b) { return _mm_madd_epi16(a, b); }
    [[gnu::always_inline]] static int64_t ByteTotal(V counts) {
        const V sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    // Within the group the bytes after a register are read as they lie;
    // after its last register they are zeros.
    [[gnu::always_inline]] static void NextBytes(const uint8_t *p, V x, bool last, V &next1, V &next2) {
        next1 = last ? _mm_srli_si128(x, 1) : Load(p + 1);
        next2 = last ? _mm_srli_si128(x, 2) : Load(p + 2);
    }
    template <int N>
    [[gnu::always_inline]] static V ShiftInBytes(V x, V below) {
        return _mm_or_si128(_mm_slli_si128(x, N), _mm_srli_si128(below, 16 - N));
    }
};

#include "analysis/ClassScanBody.h"
#endif

// A mean is all a caller of the area means needs of the dominant class's
// histograms: its pixel count and its byte sums. Two scans in vector lanes
// give them, the first counting the classes, the second summing the bytes
// of the dominant one: the chosen path's scan over the leading groups of a
// row, the SSE2 one over the groups it leaves.
template <int Bpp>
class TClassScan {
public:
    // Class counts of the row of count pixels from p.
    void CountRow(const uint8_t *p, int32_t count, int64_t (&classes)[6]) const {
        int32_t i = vector_ != nullptr ? vector_(p, count, 0, classes) : 0;
#if defined(__SSE2__)
        i += TClassScanKernel<Bpp>::Count(p + static_cast<std::ptrdiff_t>(i) * Bpp, count - i, classes);
#endif
        p += static_cast<std::ptrdiff_t>(i) * Bpp;
        for (; i < count; ++i, p += Bpp) ++classes[ChannelOrderClass(p[0], p[1], p[2]) - 1];
    }

    // Adds the pixels of class (1..6) of the row of count pixels from p.
    void SumRow(const uint8_t *p, int32_t count, int32_t classIndex, TClassTotals &totals) const {
        int64_t sums[5] = {};
        int32_t i = vector_ != nullptr ? vector_(p, count, classIndex, sums) : 0;
#if defined(__SSE2__)
        i +=
            TClassScanKernel<Bpp>::Sum(p + static_cast<std::ptrdiff_t>(i) * Bpp, count - i, classIndex, sums);
#endif
        p += static_cast<std::ptrdiff_t>(i) * Bpp;
        totals.Pixels += sums[0];
        for (int k = 0; k < 4; ++k) totals.Sums[k] += sums[1 + k];
        for (; i < count; ++i, p += Bpp) {
            if (ChannelOrderClass(p[0], p[1], p[2]) != classIndex) continue;
            ++totals.Pixels;
            for (int k = 0; k < Bpp; ++k) totals.Sums[k] += p[k];
        }
    }

private:
    // The chosen path's scan, when it has one, goes first; chosen once per
    // area.
    const TVectorClassScan vector_ = [] {
        const TVectorKernels *kernels = VectorKernelsFor(ActiveCpuPath());
        return kernels != nullptr ? kernels->ClassScan[Bpp - 3] : nullptr;
    }();
};

// Mean levels are formed from counts and sums held exactly in doubles;
// larger areas go the way of the histograms.
constexpr int64_t kMostSummedPixels = int64_t{1} << 44;

// The dominant class of the rectangle (the first of equal counts), its
// pixel count and its byte sums; false when the rectangle holds too many
// pixels for them.
template <int Bpp>
bool DominantClassTotals(const TImageInfo &info, const TRect &r, TClassTotals &totals) {
    const bool alike = !RowsStored(info.Orientation);
    const int32_t bottom = alike ? r.Top + 1 : r.Bottom;
    const int64_t rows = alike ? int64_t{r.Bottom} - r.Top : 1;
    const int32_t count = r.Right - r.Left;
    if (int64_t{count} * (int64_t{r.Bottom} - r.Top) > kMostSummedPixels) return false;
    const std::ptrdiff_t left = LeftOffset(info.Orientation, r.Left, Bpp);
    TClassScan<Bpp> scan;
    int64_t classes[6] = {};
    for (int32_t y = r.Top; y < bottom; ++y) scan.CountRow(RowAt(info, y) + left, count, classes);
    int32_t dominant = 0;
    for (int32_t c = 1; c < 6; ++c)
        if (classes[c] > classes[dominant]) dominant = c;
    totals = TClassTotals{};
    for (int32_t y = r.Top; y < bottom; ++y) scan.SumRow(RowAt(info, y) + left, count, dominant + 1, totals);
    totals.Pixels *= rows;
    for (auto &s : totals.Sums) s *= rows;
    return true;
}

// The mean as HistogramMean forms it from a histogram with these totals.
uint8_t MeanLevel(int64_t pixels, int64_t sum) {
    return RoundedMeanLevel(static_cast<double>(pixels), static_cast<double>(sum));
}

// The dominant class's totals of the rectangle (clipped; nothing for an
// image that cannot be read); false when it is too large for them.
bool AreaTotals(const TImageInfo &info, const TRect *rect, TClassTotals &totals) {
    totals = TClassTotals{};
    const TRect r = ScanArea(info, rect);
    if (EmptyRect(r)) return true;
    return info.BytesPerPixel == 3 ? DominantClassTotals<3>(info, r, totals)
                                   : DominantClassTotals<4>(info, r, totals);
}

int ClampCount(uint16_t count) {
    return count < 1 ? 1 : count > kMaxExtremes ? kMaxExtremes : count;
}

}  // namespace

void FindExtremePixels(const TImageInfo &info, const TRect *rect, uint16_t brightCount, uint16_t darkCount,
                       bool excludeSaturated, bool excludeZero, TPixelBytes &brightPixel,
                       TPixelBytes &darkPixel, int32_t threads) {
    const TRect r = ScanArea(info, rect);
    if (EmptyRect(r)) return;
    // The lists hold at most 100 entries; counts outside 1..100 are never
    // passed, and clamping keeps a stray one inside the stack arrays.
    const int nb = ClampCount(brightCount);
    const int nd = ClampCount(darkCount);
    if (info.BytesPerPixel == 3)
        FindExtremes<3>(info, r, nb, nd, excludeSaturated, excludeZero, brightPixel, darkPixel, threads);
    else
        FindExtremes<4>(info, r, nb, nd, excludeSaturated, excludeZero, brightPixel, darkPixel, threads);
}

bool FindExtremePixel(const TImageInfo &info, const TRect *rect, bool brightest, bool exclude,
                      TPixelBytes &pixel) {
    TPixelBytes bright = FilledPixel(0);
    TPixelBytes dark = FilledPixel(255);
    FindExtremePixels(info, rect, 1, 1, exclude, exclude, bright, dark);
    const auto count = static_cast<uint8_t>(info.BytesPerPixel);
    if (brightest) {
        pixel = bright;
        return MaxOfBytes(bright, count) != 0;
    }
    pixel = dark;
    return MinOfBytes(dark, count) != 255;
}

int32_t ChannelOrderClass(uint8_t b0, uint8_t b1, uint8_t b2) {
    return kOrderClassByComparisons[ComparisonBits(b0, b1, b2)];
}

void ChannelHistograms(const TImageInfo &info, const TRect *rect, TChannelHistograms &hist, bool clear) {
    if (clear)
        for (auto &h : hist) h.fill(0);
    const TRect r = ScanArea(info, rect);
    if (EmptyRect(r)) return;
    if (info.BytesPerPixel == 3)
        CountChannels<3>(info, r, hist);
    else
        CountChannels<4>(info, r, hist);
}

TPixelBytes AreaMeanColor(const TImageInfo &info, const TRect *rect) {
    TPixelBytes result = FilledPixel(0);
    const int count = ValidGeometry(info) ? info.BytesPerPixel : 0;
    TClassTotals totals;
    if (AreaTotals(info, rect, totals)) {
        for (int c = 0; c < count; ++c) result.Bytes[c] = MeanLevel(totals.Pixels, totals.Sums[c]);
        return result;
    }
    TChannelHistograms hist;
    ChannelHistograms(info, rect, hist, true);
    for (int c = 0; c < count; ++c) result.Bytes[c] = HistogramMean(hist[c]);
    return result;
}

TPixelBytes AreasMeanColor(const TImageInfo &info, const TReferenceArea *areas, int32_t areaCount) {
    TPixelBytes result = FilledPixel(0);
    if (areas == nullptr || areaCount <= 0) return result;
    const int count = ValidGeometry(info) ? info.BytesPerPixel : 0;
    // Every colour area counts, however many there are.
    TClassTotals joint;
    bool summed = true;
    for (int32_t i = 0; i < areaCount && summed; ++i) {
        const TReferenceArea &a = areas[i];
        if (a.Kind != akColor) continue;
        const TRect rect{a.Left, a.Top, a.Right, a.Bottom};
        TClassTotals totals;
        summed = AreaTotals(info, &rect, totals) && joint.Pixels + totals.Pixels <= kMostSummedPixels;
        joint.Pixels += totals.Pixels;
        for (int c = 0; c < 4; ++c) joint.Sums[c] += totals.Sums[c];
    }
    if (summed) {
        for (int c = 0; c < count; ++c) result.Bytes[c] = MeanLevel(joint.Pixels, joint.Sums[c]);
        return result;
    }
    // The areas' counts are summed in 64 bits; the mean is then formed as
    // HistogramMean forms it.
    TChannelHistograms total{};
    TChannelHistograms hist;
    for (int32_t i = 0; i < areaCount; ++i) {
        const TReferenceArea &a = areas[i];
        if (a.Kind != akColor) continue;
        const TRect rect{a.Left, a.Top, a.Right, a.Bottom};
        ChannelHistograms(info, &rect, hist, true);
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 256; ++v) total[c][v] += hist[c][v];
    }
    for (int c = 0; c < count; ++c) result.Bytes[c] = HistogramMean(total[c]);
    return result;
}

TPixelBytes ReferencePixel(const TImageInfo &info, const TRect *rect, int32_t mode, bool white) {
    // The white pick looks for the brightest pixel, the black one for the
    // darkest; mode 4 takes the other end with the exclusions on.
    TPixelBytes pixel = FilledPixel(0);
    switch (mode) {
        case 1:
            FindExtremePixel(info, rect, white, false, pixel);
            return pixel;
        case 2:
            if (!FindExtremePixel(info, rect, white, true, pixel))
                FindExtremePixel(info, rect, white, false, pixel);
            return pixel;
        case 3:
            return AreaMeanColor(info, rect);
        case 4:
            FindExtremePixel(info, rect, !white, true, pixel);
            return pixel;
        default:
            return FilledPixel(white ? 255 : 0);
    }
}

TPixelBytes WhiteReferencePixel(const TImageInfo &info, const TRect *rect, int32_t mode) {
    return ReferencePixel(info, rect, mode, true);
}

TPixelBytes BlackReferencePixel(const TImageInfo &info, const TRect *rect, int32_t mode) {
    return ReferencePixel(info, rect, mode, false);
}

}  // namespace tintora
