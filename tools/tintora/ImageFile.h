// Reading and writing image files: the format is recognised from the file's
// first bytes on reading and chosen from the output name's extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace tool {

enum class FileFormat { Png, Jpeg, Bmp };

struct LoadedImage {
    Image Pixels;
    FileFormat Format = FileFormat::Png;
    bool ReducedFrom16 = false;  // a 16-bit PNG was reduced to 8 bits
};

// Throws a ToolError with Exit::Input when the file cannot be read or is not
// a supported image.
LoadedImage ReadImageFile(const std::string &path);

// The format named by a file name's extension (.png, .jpg, .jpeg, .bmp, any
// case); false when there is none.
bool FormatFromName(const std::string &path, FileFormat &format);
const char *FormatName(FileFormat format);

// The whole file in memory. keepGoing(rows done / rows) is told the progress
// after each row; encoding stops with false when it answers false. Throws a
// ToolError with Exit::Output on an encoder error.
bool EncodeImage(const Image &image, FileFormat format, int jpegQuality, std::vector<uint8_t> &file,
                 bool (*keepGoing)(double));

// The whole of a file (at most a little over the largest image buffer);
// false with the reason in error when it cannot be read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

}  // namespace tool
