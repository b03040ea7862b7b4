#include "Image.h"

#include <cstring>

namespace tool {

int32_t PaddedStride(int32_t width, int32_t channels) {
    if (width < 1 || (channels != 3 && channels != 4)) return 0;
    const uint64_t stride = (static_cast<uint64_t>(width) * channels + 3) / 4 * 4;
    if (stride > kMaxImageBytes) return 0;
    return static_cast<int32_t>(stride);
}

bool Image::Allocate(int32_t width, int32_t height, int32_t channels) {
    const int32_t stride = PaddedStride(width, channels);
    if (stride == 0 || height < 1) return false;
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (bytes > kMaxImageBytes) return false;
    Width = width;
    Height = height;
    Channels = channels;
    Stride = stride;
    Pixels.assign(static_cast<size_t>(bytes), 0);
    return true;
}

TImageInfo Image::Info() {
    TImageInfo info{};
    info.Width = Width;
    info.Height = Height;
    info.RowStride = Stride;
    info.Orientation = 1;
    info.BytesPerPixel = Channels;
    info.Bits = Pixels.data();
    return info;
}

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

std::vector<uint8_t> FourthBytes(const Image &image) {
    std::vector<uint8_t> fourth(static_cast<size_t>(image.Width) * image.Height);
    size_t i = 0;
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t *src = image.Row(y);
        for (int32_t x = 0; x < image.Width; ++x) fourth[i++] = src[x * 4 + 3];
    }
    return fourth;
}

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
