#include "layers/LayerUnit.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/ImageGeometry.h"
#include "platform/Platform.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

inline uint8_t *LayerRow(const TLayerBitmap &layer, int32_t y) {
    return layer.Bits + static_cast<std::ptrdiff_t>(y) * layer.RowBytes;
}

inline void SetBit(uint8_t *row, int32_t x) {
    row[x >> 3] |= LayerBitMask(x);
}
inline void ClearBit(uint8_t *row, int32_t x) {
    row[x >> 3] &= static_cast<uint8_t>(~LayerBitMask(x));
}

// Sets or clears the pixels left..right-1 of one row, whole bytes at a time
// where the span covers them.
void MarkSpan(uint8_t *row, int32_t left, int32_t right, bool setBits) {
    int32_t x = left;
    while (x < right && (x & 7) != 0) {
        setBits ? SetBit(row, x) : ClearBit(row, x);
        ++x;
    }
    const int32_t wholeEnd = right & ~7;
    if (x < wholeEnd) {
        std::memset(row + (x >> 3), setBits ? 0xFF : 0x00, static_cast<size_t>((wholeEnd - x) >> 3));
        x = wholeEnd;
    }
    for (; x < right; ++x) setBits ? SetBit(row, x) : ClearBit(row, x);
}

// The first pixel in from..limit-1 whose bit equals `wanted`, or limit.
// Bytes holding only the other value are passed over eight at a time where
// all eight lie before limit, so the loads never leave the row.
int32_t FindBit(const uint8_t *row, int32_t from, int32_t limit, bool wanted) {
    if (from >= limit) return limit;
    const uint8_t flip = wanted ? 0x00 : 0xFF;
    int32_t i = from >> 3;
    uint8_t b = static_cast<uint8_t>((row[i] ^ flip) & (0xFFu >> (from & 7)));
    while (b == 0) {
        ++i;
        const uint64_t other = wanted ? 0 : ~uint64_t{0};
        uint64_t chunk;
        while ((static_cast<int64_t>(i) + 8) * 8 <= limit &&
               (std::memcpy(&chunk, row + i, 8), chunk == other))
            i += 8;
        if (static_cast<int64_t>(i) * 8 >= limit) return limit;
        b = static_cast<uint8_t>(row[i] ^ flip);
    }
    return std::min(limit, i * 8 + std::countl_zero(b));
}

// Eight bytes of a row as one number, the first byte's first pixel in the
// top bit, so that pixel order is bit order.
inline uint64_t LoadPixels(const uint8_t *at) {
#if defined(__GNUC__)
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        return __builtin_bswap64(v);
    }
#endif
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = v << 8 | at[k];
    return v;
}

// Clears pixels left..right-1 (left < right); most windows lie in one byte.
inline void ClearPixels(uint8_t *row, int32_t left, int32_t right) {
    if ((left >> 3) == ((right - 1) >> 3)) {
        const unsigned bits = (0xFFu >> (left & 7)) & (0xFFu << (7 - ((right - 1) & 7)));
        row[left >> 3] &= static_cast<uint8_t>(~bits);
        return;
    }
    MarkSpan(row, left, right, false);
}

// Thinning without a region, 64 pixels at a time. In a run of set pixels
// the windows lie back to back from its first pixel, so a pixel's place in
// its window (its phase) is its distance from the run's start, modulo span:
// phase 0 is found for the whole word by doubling shifts, and the window
// ends from it. What carries from word to word is whether the last pixel is
// set, its phase and whether the window open there may be cleared; windows
// that end in a word clear their first pixels in the word before, so each
// word is written once the next is known.
constexpr int32_t kLongestWordSpan = 8;

// The bits of the pixels from..to-1 in word w (pixel 64w in the top bit).
inline uint64_t WordPixels(int64_t w, int64_t from, int64_t to) {
    const int64_t lo = std::max<int64_t>(from - 64 * w, 0), hi = std::min<int64_t>(to - 64 * w, 64);
    if (lo >= hi) return 0;
    const uint64_t ones = hi - lo == 64 ? ~uint64_t{0} : (uint64_t{1} << (hi - lo)) - 1;
    return ones << (64 - hi);
}

// Word w of a row of rowBytes bytes, pixel order as bit order; bytes past
// the row read as clear and are not written.
inline uint64_t LoadWord(const uint8_t *row, int64_t w, int32_t rowBytes) {
    const int64_t n = std::min<int64_t>(8, rowBytes - 8 * w);
    if (n == 8) return LoadPixels(row + 8 * w);
    uint8_t bytes[8] = {};
    std::memcpy(bytes, row + 8 * w, static_cast<size_t>(n));
    return LoadPixels(bytes);
}

inline void StoreWord(uint8_t *row, int64_t w, int32_t rowBytes, uint64_t v) {
    const int64_t n = std::min<int64_t>(8, rowBytes - 8 * w);
    uint8_t bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(v >> (56 - 8 * k));
    std::memcpy(row + 8 * w, bytes, static_cast<size_t>(n));
}

// One row: windows start at left..right-1, pixels at or past width are clear.
template <int Span>
void ThinRowWords(uint8_t *row, int32_t rowBytes, int32_t left, int32_t right, int32_t width) {
    // No window reaches past the one starting at right - 1.
    const int64_t end = std::min<int64_t>(width, int64_t{right} + Span - 1);
    if (left >= end) return;
    constexpr uint64_t kPhaseBits = (uint64_t{1} << Span) - 1;  // the last Span pixels
    uint64_t carrySet = 0;                                      // 1: the previous word's last pixel is set
    int carryPhase = 0;                                         // its phase, when it is set
    uint64_t carryWindow = 0;                                   // 1: the window open there may be cleared
    bool held = false;
    uint64_t heldWord = 0;
    const int64_t first = left >> 6, last = (end - 1) >> 6;
    for (int64_t w = first; w <= last; ++w) {
        const bool edge = w == first || w == last;
        const uint64_t v = LoadWord(row, w, rowBytes);
        const uint64_t x = edge ? v & WordPixels(w, left, end) : v;
        // run: pixels set together with the Span - 1 before them in the word.
        uint64_t run = x;
        for (int k = 1; k < Span; ++k) run &= x >> k;
        uint64_t phase0 = x & ~((x >> 1) | (carrySet << 63));  // starts of runs
        // A run going on: its next phase 0 lies `ahead` pixels in, and a
        // window open before the word ends at pixel Span - 1 - next.
        const int next = carryPhase + 1 == Span ? 0 : carryPhase + 1;
        const int ahead = next == 0 ? 0 : Span - next;
        const uint64_t through = ~uint64_t{0} << (63 - ahead);
        phase0 |= (carrySet & static_cast<uint64_t>((x & through) == through)) << (63 - ahead);
        const int closing = Span - 1 - next;
        const uint64_t upTo = ~uint64_t{0} << (63 - closing);
        uint64_t ends = (carrySet & carryWindow & static_cast<uint64_t>(next > 0) &
                         static_cast<uint64_t>((x & upTo) == upTo))
                        << (63 - closing);
        uint64_t reach = run;
        for (int shift = Span; shift < 64; shift *= 2) {
            phase0 |= (phase0 >> shift) & reach;
            reach &= reach >> shift;
        }
        const uint64_t opened = edge ? phase0 & WordPixels(w, left, right)
                                     : (64 * w + 64 <= right ? phase0 : phase0 & WordPixels(w, left, right));
        ends |= (opened >> (Span - 1)) & run;
        uint64_t cleared = ends;
        for (int k = 1; k < Span; ++k) cleared |= ends << k;
        // Windows that end in the first pixels clear the previous word's last ones.
        const uint64_t before = ends >> (65 - Span);
        if (held) StoreWord(row, w - 1, rowBytes, before != 0 ? heldWord & ~((before << 1) - 1) : heldWord);
        held = true;
        heldWord = v & ~cleared;
        carrySet = x & 1;
        carryPhase = std::countr_zero((phase0 & kPhaseBits) | (uint64_t{1} << (Span - 1)));
        carryWindow = (opened >> carryPhase) & 1;
    }
    StoreWord(row, last, rowBytes, heldWord);
}

template <int... Spans>
void ThinRowsWords(TLayerBitmap &layer, const TRect &r, int32_t span, std::integer_sequence<int, Spans...>) {
    const auto rows = [&](auto row) {
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            row(LayerRow(layer, y), layer.RowBytes, r.Left, r.Right, layer.Width);
    };
    ((span == Spans + 2 ? rows(ThinRowWords<Spans + 2>) : void()), ...);
}

}  // namespace

bool AllocLayer(int32_t width, int32_t height, TLayerBitmap &layer) {
    layer.Width = width;
    layer.Height = height;
    layer.RowBytes = DibRowBytes(width, 1);
    layer.Bits = nullptr;
    if (width <= 0 || height <= 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(height) * static_cast<uint64_t>(layer.RowBytes);
    layer.Bits = static_cast<uint8_t *>(platform::AllocBlock(bytes, true));
    return layer.Bits != nullptr;
}

void FreeLayer(TLayerBitmap &layer) {
    if (layer.Bits == nullptr) return;
    platform::FreeBlock(layer.Bits);
    layer.Bits = nullptr;
}

void MarkLayer(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, bool setBits) {
    if (layer.Bits == nullptr) return;
    const TRect r = ClipRect(rect, layer.Width, layer.Height);
    if (EmptyRect(r)) return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t *row = LayerRow(layer, y);
        if (region == nullptr) {
            MarkSpan(row, r.Left, r.Right, setBits);
            continue;
        }
        for (int32_t x = r.Left; x < r.Right; ++x) {
            if (!platform::RegionContains(region, x, y)) continue;
            setBits ? SetBit(row, x) : ClearBit(row, x);
        }
    }
}

void ThinLayer(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, uint8_t width) {
    if (layer.Bits == nullptr) return;
    const TRect r = ClipRect(rect, layer.Width, layer.Height);
    if (EmptyRect(r)) return;
    const int32_t span = static_cast<int32_t>(width) + 1;
    if (region == nullptr && span >= 2 && span <= kLongestWordSpan) {
        ThinRowsWords(layer, r, span, std::make_integer_sequence<int, kLongestWordSpan - 1>{});
        return;
    }
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t *row = LayerRow(layer, y);
        int32_t x = r.Left;
        while (x < r.Right) {
            // Find the next run of set pixels x..end-1; end is clear or the
            // layer's edge, so no window starting in the run reaches past it.
            // Most runs are found in the 57 or more pixels of one load.
            int32_t end;
            if ((x >> 3) + 8 <= layer.RowBytes) {
                const int shift = x & 7;
                const uint64_t v = LoadPixels(row + (x >> 3)) << shift;
                const int seen = 64 - shift;
                if (v == 0) {
                    x += seen;
                    continue;
                }
                const int before = std::countl_zero(v);
                x += before;
                if (x >= r.Right) break;
                // The shifted-in zeros end the count at the load's end at the latest.
                const int ones = std::countl_one(v << before);
                end = before + ones < seen ? std::min(x + ones, layer.Width)
                                           : FindBit(row, x + ones, layer.Width, false);
            } else {
                x = FindBit(row, x, r.Right, true);
                if (x >= r.Right) break;
                end = FindBit(row, x + 1, layer.Width, false);
            }
            if (region == nullptr) {
                // Without a region every window that fits is cleared, back to
                // back from the run's first pixel, as long as it starts before Right.
                // Most runs hold at most one window, which spares the divisions.
                const int32_t run = end - x;
                if (run >= span) {
                    int32_t n = run < 2 * span ? 1 : run / span;
                    // As many as start before Right: x < Right, and no sum
                    // here passes Right, however near 2^31 it lies.
                    if ((n - 1) * span >= r.Right - x) n = (r.Right - x - 1) / span + 1;
                    ClearPixels(row, x, x + n * span);
                }
            } else {
                int32_t p = x;
                while (p < r.Right && end - p >= span) {
                    if (platform::RegionContains(region, p, y)) {
                        ClearPixels(row, p, p + span);
                        p += span;
                    } else {
                        ++p;
                    }
                }
            }
            x = end;
        }
    }
}

void ThinLayerReference(TLayerBitmap &layer, const TRect *rect, TRegionHandle region, uint8_t width) {
    if (layer.Bits == nullptr) return;
    const TRect r = ClipRect(rect, layer.Width, layer.Height);
    if (EmptyRect(r)) return;
    const int32_t span = static_cast<int32_t>(width) + 1;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t *row = LayerRow(layer, y);
        int32_t x = r.Left;
        while (x < r.Right) {
            if (!LayerBit(row, x)) {
                ++x;
                continue;
            }
            // Find the first clear pixel of the window (pixels past the layer
            // count as clear). Every window starting at or before it contains
            // it too, so the scan may resume right behind it.
            int32_t k = 1;
            while (k < span && k < layer.Width - x && LayerBit(row, x + k)) ++k;
            if (k < span) {
                if (k >= layer.Width - x) break;
                x += k + 1;
                continue;
            }
            if (region != nullptr && !platform::RegionContains(region, x, y)) {
                ++x;
                continue;
            }
            // The cleared window makes the next `width` windows fail at once.
            for (int32_t i = 0; i < span; ++i) ClearBit(row, x + i);
            x += span;
        }
    }
}

}  // namespace tintora
