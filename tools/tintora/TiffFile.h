// TIFF files through libtiff. RGB and grayscale, 8 and 16 bits, strips with
// contiguous samples are read row by row; every other layout libtiff knows
// (tiles, palettes, separate planes, YCbCr, CMYK, fewer bits) through its
// RGBA reader, at 8 bits. Only the first page is read. Written as RGB or
// RGBA (unassociated alpha), 8 or 16 bits, Deflate-compressed with a
// horizontal predictor: always lossless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool {

// Returns an empty string on success, otherwise the reason for refusing.
// reducedFrom16 tells whether 16-bit samples were reduced to 8 bits; with
// wide not null, the 16-bit samples of a strip file are kept there instead
// (out gets their high bytes). meta
// receives the ICC profile, the XMP packet and the EXIF orientation (as a
// one-entry EXIF structure). A strip that cannot be read or decoded is
// damage.
std::string DecodeTiff(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16, Metadata &meta,
                       DecodeReport &report, WideImage *wide = nullptr);

// With wide, its samples are written at 16 bits instead of image's bytes.
// False with a message on failure, or with "stopped" when keepGoing(rows
// done / rows) returns false.
bool EncodeTiff(const Image &image, const Metadata &meta, std::vector<uint8_t> &file, std::string &error,
                bool (*keepGoing)(double), const WideImage *wide = nullptr);

}  // namespace tool
