// JPEG files through libjpeg-turbo. Grayscale JPEGs become BGR; CMYK ones are
// refused. JPEG has no fourth channel, so a 4-byte image loses it on writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool {

// Returns an empty string on success, otherwise the reason for refusing.
// libjpeg's warnings all tell of damaged data; meta receives the APP2
// ICC profile and the APP1 EXIF and XMP segments.
std::string DecodeJpeg(const uint8_t *data, size_t size, Image &out, Metadata &meta, DecodeReport &report);

// quality 1..100. keepGoing(rows done / rows) may stop the encoder, which
// then fails with the message "stopped".
bool EncodeJpeg(const Image &image, int quality, const Metadata &meta, ByteSink &sink, std::string &error,
                bool (*keepGoing)(double));

}  // namespace tool
