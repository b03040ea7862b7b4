#include "layers/ColorCube.h"

#include <algorithm>
#include <cstring>

#include "layers/SearchUnit.h"
#include "platform/Platform.h"

namespace tintora {

namespace {

// The bitmap holds one 256 x 256 plane per green level; in a plane, row R is
// red and column B is blue. LSB-first within a byte.
constexpr uint64_t kBitmapBytes = uint64_t{1} << 21;
constexpr uint64_t kPlaneBytes = 256 * 256 / 8;
constexpr int kRowBytes = 256 / 8;

// The 2D difference array of one plane: one extra row and column take the
// closing corners of rectangles that end at 255.
constexpr int kDiffStride = 257;
constexpr uint64_t kDiffBytes = uint64_t{kDiffStride} * 257 * sizeof(int32_t);
constexpr uint64_t kColumnBytes = 258 * sizeof(int32_t);
constexpr uint64_t kDirtyBytes = 260;

// Ranges are prepared in chunks, so the work area stays small whatever the
// range count; planes are ORed, so chunks combine exactly.
constexpr int32_t kChunk = 65536;
constexpr uint64_t kBandBytes = uint64_t{kChunk} * 2;

// One green level's column of the ratio table, copied so that the bound
// searches stay within a few cache lines.
struct LevelBounds {
    uint16_t ratio[256];
    int64_t divisor = 1;

    void Fill(int green) {
        divisor = green == 0 ? 1 : green;
        for (int level = 0; level < 256; ++level) ratio[level] = RatioTable[level][green];
    }

    // The smallest level whose ratio is at least v; 256 when there is none.
    // A level's ratio is at least v once level * 100 / green reaches v - 1/2,
    // which gives the start; the walks then settle ties and the last bit of
    // the table's rounding, and keep the bound exact whatever the start.
    int AtLeast(int32_t v) const {
        const int64_t scaled = (2 * static_cast<int64_t>(v) - 1) * divisor;
        int level = scaled <= 0 ? 0 : static_cast<int>(std::min<int64_t>(256, (scaled + 199) / 200));
        while (level > 0 && ratio[level - 1] >= v) --level;
        while (level < 256 && ratio[level] < v) ++level;
        return level;
    }
};

struct Plane {
    int32_t *diff;
    uint8_t *dirty;   // rows holding differences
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

    // Sums the differences inside the bounding box, ORs the covered cells
    // into the plane's bits and leaves the difference array zero again. A row
    // without differences covers what the row above covers, so its flags
    // are reused.
    void Resolve(uint8_t *planeBits, int32_t *column) {
        if (maxR < 0) return;
        // Whole bytes of the rows, so that flags pack eight at a time.
        const int firstByte = minB >> 3, lastByte = maxB >> 3;
        const int b0 = firstByte * 8, b1 = lastByte * 8 + 7;
        uint8_t flags[256];
        for (int r = minR; r <= maxR; ++r) {
            if (dirty[r]) {
                dirty[r] = 0;
                // column[] becomes this row's differences along blue; the
                // running sum along the row gives the cover counts.
                int32_t *d = diff + r * kDiffStride;
                for (int b = minB; b <= maxB + 1; ++b) column[b] += d[b];
                std::memset(d + minB, 0, static_cast<size_t>(maxB + 2 - minB) * sizeof(int32_t));
                int32_t run = 0;
                for (int b = b0; b <= b1; ++b) {
                    run += column[b];
                    flags[b] = run > 0 ? 1 : 0;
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
        }
        int32_t *closing = diff + (maxR + 1) * kDiffStride;
        std::memset(closing + minB, 0, static_cast<size_t>(maxB + 2 - minB) * sizeof(int32_t));
        dirty[maxR + 1] = 0;
        std::memset(column + b0, 0, static_cast<size_t>(std::max(b1, maxB + 1) + 1 - b0) * sizeof(int32_t));
        minR = minB = 256;
        maxR = maxB = -1;
    }
};

// The green levels on which a range can match anything: not above HighMax,
// and high enough that some byte can reach LowMax. A level below LowMax
// needs red or blue at LowMax or more, whose ratio to green is at most
// H + 1/2 for the largest high ratio bound H; the band is kept one level
// wider than that bound, so it never drops a matching plane.
void GreenBand(const TColorRange &range, uint8_t &low, uint8_t &high) {
    if (range.LowMax > 255 || range.LowMax > range.HighMax) {
        low = 1;
        high = 0;
        return;
    }
    high = static_cast<uint8_t>(std::min<int>(range.HighMax, 255));
    const int64_t h = std::max(range.HighRG, range.HighBG);
    const int64_t g = 200 * static_cast<int64_t>(range.LowMax) / (2 * h + 1) - 1;
    low = static_cast<uint8_t>(std::clamp<int64_t>(std::min<int64_t>(g, range.LowMax), 0, 255));
}

// Adds the part of one plane a range matches: the red and blue intervals its
// ratio bounds allow, cut by the Max interval into at most two rectangles.
void AddRange(Plane &plane, const LevelBounds &bounds, const TColorRange &range, int green) {
    const int hi = std::min<int>(range.HighMax, 255);
    const int lo = range.LowMax;
    const int r0 = bounds.AtLeast(range.LowRG);
    const int r1 = std::min(bounds.AtLeast(int32_t{range.HighRG} + 1) - 1, hi);
    if (r0 > r1) return;
    const int b0 = bounds.AtLeast(range.LowBG);
    const int b1 = std::min(bounds.AtLeast(int32_t{range.HighBG} + 1) - 1, hi);
    if (b0 > b1) return;
    if (green >= lo) {
        plane.Add(r0, r1, b0, b1);
        return;
    }
    // Green is below LowMax: red reaches it, or else blue does.
    plane.Add(std::max(r0, lo), r1, b0, b1);
    plane.Add(r0, std::min(r1, lo - 1), std::max(b0, lo), b1);
}

}  // namespace

uint64_t TColorCube::BlockBytes() {
    return kBitmapBytes + kDiffBytes + kColumnBytes + kDirtyBytes + kBandBytes;
}

bool TColorCube::Build(const TColorRange *ranges, int32_t count) {
    Release();
    block_ = static_cast<uint8_t *>(platform::AllocSpareBlock(BlockBytes(), true));
    if (block_ == nullptr) return false;
    uint8_t *bits = block_;
    auto *diff = reinterpret_cast<int32_t *>(block_ + kBitmapBytes);
    auto *column = reinterpret_cast<int32_t *>(block_ + kBitmapBytes + kDiffBytes);
    uint8_t *dirty = block_ + kBitmapBytes + kDiffBytes + kColumnBytes;
    uint8_t *band = dirty + kDirtyBytes;
    LevelBounds bounds;
    Plane plane{diff, dirty};

    for (int32_t start = 0; start < count; start += kChunk) {
        const int32_t n = std::min(kChunk, count - start);
        const TColorRange *chunk = ranges + start;
        for (int32_t i = 0; i < n; ++i) GreenBand(chunk[i], band[2 * i], band[2 * i + 1]);
        for (int green = 0; green < 256; ++green) {
            bool filled = false;
            for (int32_t i = 0; i < n; ++i) {
                if (green < band[2 * i] || green > band[2 * i + 1]) continue;
                if (!filled) bounds.Fill(green);
                filled = true;
                AddRange(plane, bounds, chunk[i], green);
            }
            plane.Resolve(bits + green * kPlaneBytes, column);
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
