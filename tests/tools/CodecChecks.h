// What every file format of the tool is checked for, shared by the test files
// of the codecs: exact round trips, metadata carried through the tool, and
// damaged files refused (exit 3) or taken with --accept-damaged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace tool::test {

// Busy enough that the compressed data spans many kilobytes, with an alpha
// that varies (fully transparent pixels among them).
Rgba BusyPixel(int32_t x, int32_t y);

// The image encoded in format and read back through the tool's reader.
LoadedImage RoundTrip(const Image &image, FileFormat format, const EncodeOptions &options,
                      const Metadata &meta = {});

// A profile large enough to need several JPEG segments, an EXIF structure
// holding only the orientation 6, and an XMP packet.
Metadata SampleMetadata();

// The encoded bytes of a 200x150 busy picture.
std::vector<uint8_t> Encoded(FileFormat format, const EncodeOptions &options, int32_t channels = 3);

struct Damage {
    const char *Name;
    std::function<void(std::vector<uint8_t> &)> Harm;
    const char *Problem;      // part of the message
    bool Recoverable = true;  // --accept-damaged gives a picture
};

// Each damage applied to a file of format (extension ext) given to correct:
// refused with exit 3 naming the file and the problem and nothing written;
// with --accept-damaged taken with a warning when recoverable, else refused
// still.
void ExpectDamageHandled(FileFormat format, const EncodeOptions &options, const std::string &ext,
                         const std::vector<Damage> &damages);

// SampleMetadata travels through 'correct' from ext to ext, ext to PNG and
// PNG to ext; --strip drops it.
void ExpectMetadataTravels(FileFormat format, const std::string &ext);

}  // namespace tool::test
