// Windows bitmap files of 24 and 32 bits per pixel, the library's own pixel
// format. Every header field is checked before a pixel is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool {

// Decodes a whole BMP file. Returns an empty string on success, otherwise a
// message naming the field that was refused.
std::string DecodeBmp(const uint8_t *data, size_t size, Image &out, uint64_t maxPixels = kDefaultMaxPixels);

// A bottom-up BMP with a 40-byte header: 24 bits per pixel for a 3-byte
// image, 32 bits (no compression, the fourth byte as stored) for a 4-byte one.
std::vector<uint8_t> EncodeBmp(const Image &image);

}  // namespace tool
