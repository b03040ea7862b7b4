// JPEG files through libjpeg-turbo. Grayscale JPEGs become BGR; CMYK ones are
// refused. JPEG has no fourth channel, so a 4-byte image loses it on writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace tool {

std::string DecodeJpeg(const uint8_t *data, size_t size, Image &out);

// quality 1..100. keepGoing(rows done / rows) may stop the encoder, which
// then fails with the message "stopped".
bool EncodeJpeg(const Image &image, int quality, std::vector<uint8_t> &file, std::string &error,
                bool (*keepGoing)(double));

}  // namespace tool
