// AVIF and HEIC files through libheif (AV1 and HEVC in the HEIF container).
// The primary image is read, its transformations applied, at 8 bits; a
// deeper one (10 or 12 bits) is reduced, or its samples kept at 16 bits. Written at 8 bits, 4:2:0 when lossy;
// lossless files are 4:4:4 with RGB stored as it is (the identity matrix), so that they give back the exact
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool {

// Returns an empty string on success, otherwise the reason for refusing (a
// damaged file among them: libheif gives no partial picture). meta receives
// the ICC profile and the EXIF and XMP blocks.
// With wide not null, a deeper picture's samples are kept there, stretched
// to 16 bits (out gets their high bytes).
std::string DecodeHeif(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16, Metadata &meta,
                       DecodeReport &report, WideImage *wide = nullptr);

// format: Avif or Heic. False with a message on failure, or with "stopped"
// when keepGoing returns false.
bool EncodeHeif(const Image &image, FileFormat format, const EncodeOptions &options, const Metadata &meta,
                std::vector<uint8_t> &file, std::string &error, bool (*keepGoing)(double));

}  // namespace tool
