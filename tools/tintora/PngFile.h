// PNG files through libpng. Palette and grayscale images become BGR, images
// with transparency BGRA; 16-bit samples are reduced to 8 bits or kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool {

// Returns an empty string on success, otherwise the reason for refusing.
// reducedFrom16 tells whether 16-bit samples were reduced to 8 bits; with
// wide not null they are kept there instead (out gets their high bytes).
// meta receives the iCCP, eXIf and XMP (iTXt "XML:com.adobe.xmp") chunks.
std::string DecodePng(const uint8_t *data, size_t size, Image &out, bool &reducedFrom16, Metadata &meta,
                      DecodeReport &report, WideImage *wide = nullptr);
// The same from a stream positioned at the signature, so that the file is
// never held in memory beside the picture.
std::string DecodePng(std::FILE *file, Image &out, bool &reducedFrom16, Metadata &meta, DecodeReport &report,
                      WideImage *wide = nullptr);

// Encodes an RGB or RGBA PNG; false with a message on failure, or with the
// message "stopped" when keepGoing(rows done / rows) returns false.
// Threads the encoder may use (0: one per core, at most 8).
void SetPngThreads(int threads);
// With wide, its samples are written at 16 bits instead of image's bytes;
// level: the zlib level 0..9.
bool EncodePng(const Image &image, const Metadata &meta, ByteSink &sink, std::string &error,
               bool (*keepGoing)(double), const WideImage *wide = nullptr, int level = 3);

}  // namespace tool
