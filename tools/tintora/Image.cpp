/*
 * Sizes the 8-bit and 16-bit pixel buffers and makes derived copies of them: high bytes, block
 * means, and colour split from the fourth byte and joined again. Both Allocate methods judge the
 * geometry through PaddedStride and a byte limit before they touch the object, and the copying
 * functions build their results on them. Since Image pads its rows and WideImage does not, the
 * copies work row by row through Row.
 */
#include "Image.h"

#include <algorithm>
#include <cstring>

namespace tool {

int32_t PaddedStride(int32_t width, int32_t channels) {
    if (width < 1 || (channels != 3 && channels != 4)) return 0;
    // Rounds up to a multiple of 4: five pixels of 3 bytes make 15, and (15 + 3) / 4 * 4 = 16. The
    // 64-bit product cannot overflow, and the limit below makes the cast back to int32_t fit.
    const uint64_t stride = (static_cast<uint64_t>(width) * channels + 3) / 4 * 4;
    if (stride > kMaxImageBytes) return 0;
    return static_cast<int32_t>(stride);
}

bool Image::Allocate(int32_t width, int32_t height, int32_t channels) {
    const int32_t stride = PaddedStride(width, channels);
    if (stride == 0 || height < 1) return false;
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (bytes > kMaxImageBytes) return false;
    // Reached after the checks, so a refused geometry leaves the image as it was. The buffer is
    // then zeroed, padding included; running out of memory throws and does not return false.
    Width = width;
    Height = height;
    Channels = channels;
    Stride = stride;
    Pixels.assign(static_cast<size_t>(bytes), 0);
    return true;
}

bool WideImage::Allocate(int32_t width, int32_t height, int32_t channels) {
    if (PaddedStride(width, channels) == 0 || height < 1) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(channels) *
                           static_cast<uint64_t>(height) * sizeof(uint16_t);
    // Twice the 8-bit limit: the same pictures as at 8 bits.
    if (bytes > 2 * kMaxImageBytes) return false;
    Width = width;
    Height = height;
    Channels = channels;
    Samples.assign(static_cast<size_t>(bytes / sizeof(uint16_t)), 0);
    return true;
}

Image HighBytes(const WideImage &wide) {
    Image image;
    // A refusal leaves image without pixels, which callers can recognise by an empty Pixels.
    if (!image.Allocate(wide.Width, wide.Height, wide.Channels)) return image;
    const size_t samples = static_cast<size_t>(wide.Width) * wide.Channels;
    for (int32_t y = 0; y < wide.Height; ++y) {
        const uint16_t *from = wide.Row(y);
        uint8_t *to = image.Row(y);
        // Truncates without rounding: 32800 becomes 128 and 65535 becomes 255.
        for (size_t i = 0; i < samples; ++i) to[i] = static_cast<uint8_t>(from[i] >> 8);
    }
    return image;
}

TImageInfo Image::Info() {
    TImageInfo info{};
    info.Width = Width;
    info.Height = Height;
    info.RowStride = Stride;
    info.Orientation = 1;
    info.BytesPerPixel = Channels;
    // Points into Pixels, so the result is valid only until the image is reallocated or destroyed.
    info.Bits = Pixels.data();
    return info;
}

// factor must be at least 1. Sizes round up so that edge pixels are kept: width 10 by factor 3
// gives 4 columns, the last one a single pixel wide.
Image Reduced(const Image &image, int32_t factor) {
    const int32_t width = (image.Width + factor - 1) / factor;
    const int32_t height = (image.Height + factor - 1) / factor;
    const int32_t channels = image.Channels;
    Image out;
    out.Allocate(width, height, channels);
    // Holds the running sums for one output row and is cleared for each.
    std::vector<uint32_t> sums(static_cast<size_t>(width) * channels);
    for (int32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int32_t top = y * factor;
        const int32_t rows = std::min(factor, image.Height - top);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t *src = image.Row(top + r);
            for (int32_t x = 0; x < image.Width; ++x) {
                uint32_t *sum = &sums[static_cast<size_t>(x / factor) * channels];
                for (int32_t c = 0; c < channels; ++c) sum[c] += src[x * channels + c];
            }
        }
        uint8_t *dst = out.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // The number of pixels that really fell into this block, smaller at the right and
            // bottom edges. Adding half of it rounds the mean: a sum of 10 over 4 pixels gives (10
            // + 2) / 4 = 3.
            const uint32_t count = static_cast<uint32_t>(rows * std::min(factor, image.Width - x * factor));
            for (int32_t c = 0; c < channels; ++c)
                dst[x * channels + c] =
                    static_cast<uint8_t>((sums[static_cast<size_t>(x) * channels + c] + count / 2) / count);
        }
    }
    return out;
}

// image must have 4 bytes per pixel, as the source step is fixed.
Image ColourPart(const Image &image) {
    Image colour;
    colour.Allocate(image.Width, image.Height, 3);
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t *src = image.Row(y);
        uint8_t *dst = colour.Row(y);
        for (int32_t x = 0; x < image.Width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
    return colour;
}

// One byte per pixel in row order without padding, the order in which Recombine reads them back.
std::vector<uint8_t> FourthBytes(const Image &image) {
    std::vector<uint8_t> fourth(static_cast<size_t>(image.Width) * image.Height);
    size_t i = 0;
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t *src = image.Row(y);
        for (int32_t x = 0; x < image.Width; ++x) fourth[i++] = src[x * 4 + 3];
    }
    return fourth;
}

// fourth must hold at least one byte for each pixel of colour, since it is read without a length
// check.
Image Recombine(const Image &colour, const std::vector<uint8_t> &fourth) {
    Image image;
    image.Allocate(colour.Width, colour.Height, 4);
    size_t i = 0;
    for (int32_t y = 0; y < colour.Height; ++y) {
        const uint8_t *src = colour.Row(y);
        uint8_t *dst = image.Row(y);
        for (int32_t x = 0; x < colour.Width; ++x) {
            std::memcpy(dst + x * 4, src + x * 3, 3);
            dst[x * 4 + 3] = fourth[i++];
        }
    }
    return image;
}

}  // namespace tool
