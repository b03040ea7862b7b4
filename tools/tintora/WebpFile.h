// WebP files through libwebp: lossy and lossless, with or without alpha;
// animations are refused. The ICCP, EXIF and XMP chunks are read through the
// demuxer and written through the muxer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool {

// Returns an empty string on success, otherwise the reason for refusing. A
// file cut short or with corrupt compressed data is damage; with
// report.AcceptDamaged the rows decoded before it are kept.
std::string DecodeWebp(const uint8_t *data, size_t size, Image &out, Metadata &meta, DecodeReport &report);

// options.Lossless: exact (colours under transparent pixels too); otherwise
// lossy at options.Quality. False with a message on failure, or with
// "stopped" when keepGoing returns false.
bool EncodeWebp(const Image &image, const EncodeOptions &options, const Metadata &meta,
                std::vector<uint8_t> &file, std::string &error, bool (*keepGoing)(double));

}  // namespace tool
