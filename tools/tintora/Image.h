// An image as the library wants it in memory: blue, green, red (and a fourth
// byte) per pixel, rows stored top-down, each row padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tintora.h"

namespace tool {

// Buffers larger than this are refused: row strides and offsets must stay
// well inside the library's 32-bit fields.
constexpr uint64_t kMaxImageBytes = 1ull << 30;

struct Image {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Channels = 3;  // 3: BGR, 4: BGRA
    int32_t Stride = 0;
    std::vector<uint8_t> Pixels;

    // Sizes the buffer for the geometry; false when it is empty or too large.
    bool Allocate(int32_t width, int32_t height, int32_t channels);
    uint8_t *Row(int32_t y) { return Pixels.data() + static_cast<size_t>(y) * Stride; }
    const uint8_t *Row(int32_t y) const { return Pixels.data() + static_cast<size_t>(y) * Stride; }
    TImageInfo Info();
};

// The samples of a 16-bit picture, blue, green, red (and a fourth) per pixel
// like Image, rows unpadded. A 16-bit file is read into one of these beside
// its 8-bit copy (each sample's high byte), which is what the library measures.
struct WideImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Channels = 3;
    std::vector<uint16_t> Samples;

    bool Empty() const { return Samples.empty(); }
    // Sizes the buffer; false when the geometry is empty or too large.
    bool Allocate(int32_t width, int32_t height, int32_t channels);
    uint16_t *Row(int32_t y) { return Samples.data() + static_cast<size_t>(y) * Width * Channels; }
    const uint16_t *Row(int32_t y) const {
        return Samples.data() + static_cast<size_t>(y) * Width * Channels;
    }
};

// The 8-bit copy of a 16-bit picture: the high byte of every sample.
Image HighBytes(const WideImage &wide);

// The stride of a row of width pixels of channels bytes, padded to 4; 0 when
// the geometry is unusable.
int32_t PaddedStride(int32_t width, int32_t channels);

// The colour bytes of a 4-byte image as a 3-byte image, and the fourth bytes
// on their own, so that a correction never stretches an alpha channel.
Image ColourPart(const Image &image);
std::vector<uint8_t> FourthBytes(const Image &image);
// Puts colour bytes and fourth bytes back together into a 4-byte image.
Image Recombine(const Image &colour, const std::vector<uint8_t> &fourth);

// The image reduced by factor in both directions: each pixel is the rounded
// mean of a factor x factor block (the blocks at the right and bottom edges
// may be smaller). Factor 1 gives a copy.
Image Reduced(const Image &image, int32_t factor);

}  // namespace tool
