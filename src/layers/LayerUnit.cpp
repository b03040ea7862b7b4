#include "layers/LayerUnit.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// Thinning without a region as a byte automaton. Scanning left to right, a
// set pixel that starts a window opens it; the window is cleared when its
// span-th pixel is set too, and left as it is when a clear pixel breaks it.
// The state is how many pixels of the open window are behind (at most
// span - 1, all in the previous byte for spans up to 8), so each whole byte
// is one table step.
constexpr int32_t kLongestTableSpan = 8;

struct TThinStep {
    uint8_t Clear;       // pixels of this byte cleared
    uint8_t KeepBefore;  // the previous byte's pixels kept: all unless the window open there is cleared
};

class TThinAutomaton {
public:
    explicit TThinAutomaton(int32_t span) : span_(span), eightOnward_(8 % span) {
        for (int32_t k = 0; k < span; ++k)
            for (int b = 0; b < 256; ++b) {
                TThinStep step{0, 0xFF};
                bool pending = false;
                int32_t open = k;
                unsigned openHere = 0;  // this byte's pixels of the open window
                for (int j = 0; j < 8; ++j) {
                    const unsigned bit = 0x80u >> j;
                    if ((b & bit) == 0) {
                        open = 0;
                        openHere = 0;
                        continue;
                    }
                    ++open;
                    openHere |= bit;
                    if (open == span) {
                        step.Clear |= static_cast<uint8_t>(openHere);
                        if (open > std::popcount(openHere)) pending = true;
                        open = 0;
                        openHere = 0;
                    }
                }
                if (pending) step.KeepBefore = static_cast<uint8_t>(0xFFu << k);
                steps_[k * 256 + b] = step;
            }
        // A byte with a clear pixel ends every window open before it: what
        // is open at its end is the run of set pixels behind its last clear
        // one, less the windows cleared in it.
        for (int b = 0; b < 256; ++b)
            trailing_[b] = static_cast<uint8_t>(std::countr_one(static_cast<unsigned>(b)) % span);
    }

    // One row between left and right: windows open only before right, and
    // pixels at or past width count as clear.
    void Row(uint8_t *row, int32_t left, int32_t right, int32_t width) const {
        int32_t open = 0;
        int32_t x = left;
        auto pixel = [&](int32_t at) {
            if (!LayerBit(row, at)) {
                open = 0;
                return;
            }
            if (++open == span_) {
                for (int32_t i = at - span_ + 1; i <= at; ++i) ClearBit(row, i);
                open = 0;
            }
        };
        for (; x < right && (x & 7) != 0; ++x) pixel(x);
        // Each whole byte is written once the next is known, which may clear
        // the window open at its end; the state after a byte is found from
        // the byte alone unless all its pixels are set, so the table steps
        // do not wait on one another.
        uint8_t *held = nullptr;
        uint8_t heldBits = 0;
        for (; right - x >= 8; x += 8) {
            uint8_t *at = row + (x >> 3);
            const uint8_t b = *at;
            const TThinStep step = steps_[open * 256 + b];
            if (held != nullptr)
                *held = static_cast<uint8_t>(heldBits & step.KeepBefore);
            else if (open > 0)
                at[-1] &= step.KeepBefore;
            held = at;
            heldBits = static_cast<uint8_t>(b & ~step.Clear);
            int32_t full = open + eightOnward_;
            if (full >= span_) full -= span_;
            open = b == 0xFF ? full : trailing_[b];
        }
        if (held != nullptr) *held = heldBits;
        for (; x < width && (x < right || open > 0); ++x) pixel(x);
    }

private:
    int32_t span_;
    int32_t eightOnward_;  // a byte of set pixels moves the state on by this, modulo span
    TThinStep steps_[kLongestTableSpan * 256];
    uint8_t trailing_[256];
};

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
    if (region == nullptr && span <= kLongestTableSpan) {
        const TThinAutomaton automaton(span);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            automaton.Row(LayerRow(layer, y), r.Left, r.Right, layer.Width);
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
