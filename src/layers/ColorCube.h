// A bitmap over every colour (B0, B1, B2) telling which colours a set of
// colour ranges matches, so that a search with many ranges costs one bit
// lookup per pixel. A pixel's colour numbers depend on its first three bytes
// only, which makes the bitmap exact.
#pragma once

#include <cstdint>

#include "tintora.h"

namespace tintora {

// The smallest level (red or blue) whose RatioTable entry against the green
// level (0..255) is at least ratio (up to 65536); 256 when there is none.
int FirstLevelAtLeast(int32_t ratio, int green);

class TColorCube {
public:
    TColorCube() = default;
    TColorCube(const TColorCube &) = delete;
    TColorCube &operator=(const TColorCube &) = delete;
    ~TColorCube() { Release(); }

    // Marks the colours matched by any of the ranges. False when its block
    // could not be obtained; the caller then tests the ranges directly.
    bool Build(const TColorRange *ranges, int32_t count);
    void Release();
    bool Built() const { return bits_ != nullptr; }

    bool Contains(uint8_t b0, uint8_t b1, uint8_t b2) const {
        const uint32_t index = (static_cast<uint32_t>(b1) << 16) | (static_cast<uint32_t>(b2) << 8) | b0;
        return ((bits_[index >> 3] >> (index & 7)) & 1u) != 0;
    }

    // Colour (B0, B1, B2) is bit B1 << 16 | B2 << 8 | B0, LSB-first in each
    // byte; read as 32-bit words, bit (index & 31) of word index >> 5.
    const uint8_t *Bits() const { return bits_; }

    // The bitmap, one bit per colour, plus the work area used while building.
    static uint64_t BlockBytes();

private:
    uint8_t *block_ = nullptr;
    const uint8_t *bits_ = nullptr;
};

}  // namespace tintora
