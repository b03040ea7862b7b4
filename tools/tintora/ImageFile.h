// Reading and writing image files: the format is recognised from the file's
// first bytes on reading and chosen from the output name's extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace tool {

enum class FileFormat { Png, Jpeg, Bmp, Tiff, Webp, Avif, Heic };

// What a picture carries besides its pixels, kept as the file held it: an
// ICC colour profile, EXIF (a TIFF structure, "II" or "MM" first; its
// orientation is carried, never applied) and an XMP packet.
struct Metadata {
    std::vector<uint8_t> Icc;
    std::vector<uint8_t> Exif;
    std::vector<uint8_t> Xmp;

    bool Empty() const { return Icc.empty() && Exif.empty() && Xmp.empty(); }
};

// What a decoder tells besides the pixels. AcceptDamaged (in): a damaged file
// (cut short, bad checksum, corrupt compressed data) gives what could be
// decoded instead of a refusal. Damage (out): the first sign of damage; empty
// for a sound file. Warnings (out): the decoder's other messages.
// Pictures of more pixels than this are refused unless --max-pixels allows
// them (16384 x 16384: 768 MiB as BGR), before a decoder allocates for them.
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

struct DecodeReport {
    bool AcceptDamaged = false;
    bool (*Progress)(double) = nullptr;      // in: told rows decoded / rows, for display only
    uint64_t MaxPixels = kDefaultMaxPixels;  // in: larger pictures are refused
    std::string Damage;
    std::vector<std::string> Warnings;
};

struct LoadedImage {
    Image Pixels;
    FileFormat Format = FileFormat::Png;
    bool ReducedFrom16 = false;  // a 16-bit PNG or TIFF was reduced to 8 bits
    Metadata Meta;
    // With ReadOptions.KeepWide, a 16-bit PNG or TIFF: its samples (Pixels is
    // then their 8-bit copy, and ReducedFrom16 false).
    WideImage Wide;
};

struct ReadOptions {
    bool AcceptDamaged = false;
    bool (*Progress)(double) = nullptr;  // told the share decoded
    bool Quiet = false;                  // no warnings on stderr
    bool KeepWide = false;               // keep the samples of a 16-bit PNG or TIFF
    uint64_t MaxPixels = kDefaultMaxPixels;
};

// Empty when a picture of width x height pixels may be decoded, otherwise
// the refusal, for a decoder to give before it allocates anything for it.
std::string PixelLimitRefusal(uint64_t width, uint64_t height, const DecodeReport &report);

// Throws a ToolError with Exit::Input when the file cannot be read, is not a
// supported image, or is damaged (unless options.AcceptDamaged; the damage is
// then reported on stderr as a warning, like every other decoder message).
LoadedImage ReadImageFile(const std::string &path, const ReadOptions &options = {});

// The format named by a file name's extension (.png, .jpg, .jpeg, .bmp,
// .tif, .tiff, .webp, .avif, .heic, .heif, any case); false when there is none.
bool FormatFromName(const std::string &path, FileFormat &format);
const char *FormatName(FileFormat format);
// The extensions FormatFromName knows, for messages.
const char *KnownExtensions();
// Whether this build of the tool can read and write the format (TIFF, WebP,
// AVIF and HEIC need their libraries at configure time).
bool FormatBuilt(FileFormat format);
// Whether the format's encoder has a lossy mode that --quality sets, and a
// lossless one that --lossless asks for (PNG, TIFF and BMP are always
// lossless; JPEG never is).
bool HasQuality(FileFormat format);
bool HasLosslessMode(FileFormat format);

// How an encoder compresses: Quality 1..100 for JPEG, lossy WebP, AVIF and
// HEIC; Lossless for WebP, AVIF and HEIC (exact round trips).
struct EncodeOptions {
    int Quality = 92;
    bool Lossless = false;
    // PNG and TIFF: these 16-bit samples are written in place of the image's
    // bytes (same geometry).
    const WideImage *Wide = nullptr;
    // PNG: the zlib level 0..9. Level 3 gave files within 3 % of libpng's
    // default (level 6) on photographs, and smaller ones on screenshots, in
    // about 60 % of the time.
    int PngLevel = 3;
};

// The whole file in memory. keepGoing(rows done / rows) is told the progress
// after each row; encoding stops with false when it answers false. Throws a
// ToolError with Exit::Output on an encoder error.
// Where an encoder puts the file's bytes, in order. Put returns false when
// they cannot be written (the encoder then stops).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Put(const uint8_t *data, size_t bytes) = 0;
};

class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    bool Put(const uint8_t *data, size_t bytes) override {
        bytes_.insert(bytes_.end(), data, data + bytes);
        return true;
    }

private:
    std::vector<uint8_t> &bytes_;
};

// Every format but BMP carries meta. The file goes to sink as it is made
// (PNG, JPEG) or once complete (the others), so that PNG and JPEG keep no
// copy of the whole file.
bool EncodeImage(const Image &image, FileFormat format, const EncodeOptions &options, const Metadata &meta,
                 ByteSink &sink, bool (*keepGoing)(double));
// The whole file in memory.
bool EncodeImage(const Image &image, FileFormat format, const EncodeOptions &options, const Metadata &meta,
                 std::vector<uint8_t> &file, bool (*keepGoing)(double));

// The whole of a file (at most a little over the largest image buffer);
// false with the reason in error when it cannot be read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

}  // namespace tool
