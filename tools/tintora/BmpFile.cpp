/*
 * Turns the bytes of a Windows bitmap into an Image and an Image back into such bytes, all in
 * memory. Decoding walks the headers first, then works out where the rows must start and end, and
 * copies pixels only once those bounds fit the buffer. Refusals come back as text, with an empty
 * string for success. Both directions share the little-endian helpers and the rule that stored
 * rows are padded to multiples of four bytes.
 */
#include "BmpFile.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace tool {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kV4HeaderBytes = 108;
constexpr uint32_t kV5HeaderBytes = 124;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the
// machine matters. The caller must have checked that the bytes exist.
uint16_t U16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t I32(const uint8_t *p) {
    return static_cast<int32_t>(U32(p));
}

// Writes in place, low byte first; v must already be long enough, as nothing here grows it.
void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

// The checks build on each other: each header size is proved to fit before fields inside it are
// read, and the arithmetic on width and height relies on the ranges tested earlier. Keep that
// order when adding a check.
std::string DecodeBmp(const uint8_t *data, size_t size, Image &out, uint64_t maxPixels) {
    // The extra 4 bytes cover the info header's own size field, which is read before the rest of
    // that header is known to be there.
    if (size < kFileHeaderBytes + 4) return "file too short for a BMP header";
    if (data[0] != 'B' || data[1] != 'M') return "not a BMP file (no 'BM' signature)";
    const uint32_t fileSize = U32(data + 2);
    if (fileSize != size)
        return "BMP header gives a file size of " + std::to_string(fileSize) + " bytes, the file has " +
               std::to_string(size);
    if (U16(data + 6) != 0 || U16(data + 8) != 0) return "BMP reserved header fields are not zero";
    const uint32_t offBits = U32(data + 10);

    const uint8_t *info = data + kFileHeaderBytes;
    const uint32_t infoSize = U32(info);
    if (infoSize == 12) return "OS/2 BMP headers (12 bytes) are not supported";
    if (infoSize != kInfoHeaderBytes && infoSize != kV4HeaderBytes && infoSize != kV5HeaderBytes)
        return "BMP info header of " + std::to_string(infoSize) + " bytes is not supported (40, 108 or 124)";
    if (kFileHeaderBytes + static_cast<uint64_t>(infoSize) > size) return "BMP info header is cut short";

    // The 108- and 124-byte headers begin with the same 40 bytes as the short one, so these
    // offsets serve all three.
    const int32_t width = I32(info + 4);
    const int32_t height = I32(info + 8);
    const uint16_t planes = U16(info + 12);
    const uint16_t bitCount = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    const uint32_t sizeImage = U32(info + 20);
    const uint32_t colorsUsed = U32(info + 32);
    const uint32_t colorsImportant = U32(info + 36);

    if (width < 1) return "BMP width " + std::to_string(width) + " is not positive";
    // A negative height marks rows stored top to bottom. INT32_MIN is refused because it has no
    // positive int32_t counterpart.
    if (height == 0 || height == INT32_MIN) return "BMP height " + std::to_string(height) + " is not usable";
    if (planes != 1) return "BMP planes is " + std::to_string(planes) + ", must be 1";
    if (bitCount != 24 && bitCount != 32)
        return "BMP with " + std::to_string(bitCount) + " bits per pixel is not supported (24 or 32)";

    uint64_t headerEnd = kFileHeaderBytes + static_cast<uint64_t>(infoSize);
    if (compression == kBiBitfields) {
        if (bitCount != 32) return "BMP bit-field compression is accepted for 32 bits per pixel only";
        // Offset 40 is right in both cases: just behind a short header, or inside a longer one.
        const uint8_t *masks = info + kInfoHeaderBytes;
        if (infoSize == kInfoHeaderBytes) {
            // The three masks follow a 40-byte header; later headers hold them.
            headerEnd += 12;
            if (headerEnd > size) return "BMP colour masks are cut short";
        }
        const uint32_t red = U32(masks), green = U32(masks + 4), blue = U32(masks + 8);
        if (red != 0x00FF0000u || green != 0x0000FF00u || blue != 0x000000FFu)
            return "BMP colour masks " + Hex(red) + ", " + Hex(green) + ", " + Hex(blue) +
                   " are not the 8-bit blue, green, red layout";
        if (infoSize != kInfoHeaderBytes) {
            // Only the longer headers hold a fourth mask. Zero, meaning no alpha declared, is
            // accepted as well as the top byte.
            const uint32_t alpha = U32(masks + 12);
            if (alpha != 0 && alpha != 0xFF000000u)
                return "BMP alpha mask " + Hex(alpha) + " is not supported";
        }
    } else if (compression != kBiRgb) {
        return "BMP compression " + std::to_string(compression) + " is not supported (only uncompressed)";
    }
    if (colorsUsed > 256)
        return "BMP colour table of " + std::to_string(colorsUsed) + " entries is too large";
    if (colorsImportant > colorsUsed && colorsImportant != 0)
        return "BMP important-colour count exceeds the colour table";
    // A colour table may be present even at these depths; its 4-byte entries are skipped, not
    // used. A gap between it and the pixels is allowed, an overlap is not.
    headerEnd += 4ull * colorsUsed;
    if (offBits < headerEnd)
        return "BMP pixel data offset " + std::to_string(offBits) + " lies inside the headers (" +
               std::to_string(headerEnd) + " bytes)";

    // Widened to 64 bits before the sign is changed, so the negation cannot overflow.
    const uint64_t rows =
        height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
    // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes of which 9 are pixels. With width and rows both below 2^31, the product
    // on the next line stays within 64 bits.
    const uint64_t fileStride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t dataBytes = fileStride * rows;
    if (rows > INT32_MAX || dataBytes > kMaxImageBytes) return "BMP image is too large";
    if (sizeImage != 0 && sizeImage != dataBytes)
        return "BMP image size field " + std::to_string(sizeImage) + " does not match " +
               std::to_string(dataBytes) + " bytes of rows";
    // A zero size field is tolerated only for uncompressed bitmaps, where it may be left unset.
    if (sizeImage == 0 && compression != kBiRgb) return "BMP image size field is 0 for a bit-field bitmap";
    const uint64_t dataEnd = static_cast<uint64_t>(offBits) + dataBytes;
    if (dataEnd > size)
        return "BMP pixel data needs " + std::to_string(dataEnd) + " bytes, the file has " +
               std::to_string(size);
    if (dataEnd < size) {
        // Only an embedded colour profile may follow the rows.
        bool profileFills = false;
        if (infoSize == kV5HeaderBytes && U32(info + 56) == kProfileEmbedded) {
            // The profile offset counts from the start of the info header, hence the 14 bytes
            // added. The profile may start after a gap but must end exactly where the file does.
            const uint64_t profileStart = kFileHeaderBytes + static_cast<uint64_t>(U32(info + 112));
            const uint64_t profileEnd = profileStart + U32(info + 116);
            profileFills = profileStart >= dataEnd && profileEnd == size;
        }
        if (!profileFills)
            return "BMP file has " + std::to_string(size - dataEnd) + " bytes after the pixel data";
    }

    // The pixel limit is tested before the allocation, so an oversized picture is refused without
    // claiming its memory.
    DecodeReport limit;
    limit.MaxPixels = maxPixels;
    if (std::string refusal = PixelLimitRefusal(static_cast<uint64_t>(width), rows, limit); !refusal.empty())
        return "BMP " + refusal;
    const int32_t channels = bitCount / 8;
    // Decoded into a local image and moved out at the end, so a refusal leaves out as it was.
    Image image;
    if (!image.Allocate(width, static_cast<int32_t>(rows), channels)) return "BMP image is too large";
    const bool bottomUp = height > 0;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    for (int32_t y = 0; y < image.Height; ++y) {
        // With 3 rows stored bottom-up, output row 0 comes from stored row 2. Just rowBytes are
        // copied, which leaves the padding behind.
        const int32_t stored = bottomUp ? image.Height - 1 - y : y;
        std::memcpy(image.Row(y), data + offBits + static_cast<size_t>(stored) * fileStride, rowBytes);
    }
    out = std::move(image);
    return {};
}

std::vector<uint8_t> EncodeBmp(const Image &image) {
    const uint32_t bitCount = static_cast<uint32_t>(image.Channels) * 8;
    // The same rounding to 4 bytes as in DecodeBmp.
    const size_t stride = (static_cast<size_t>(image.Width) * bitCount + 31) / 32 * 4;
    const size_t dataBytes = stride * static_cast<size_t>(image.Height);
    const size_t offBits = kFileHeaderBytes + kInfoHeaderBytes;
    // The zero fill supplies the row padding and the header fields not set below, such as the
    // reserved ones and the colour counts.
    std::vector<uint8_t> file(offBits + dataBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, static_cast<uint32_t>(offBits));
    Put32(file, 14, kInfoHeaderBytes);
    Put32(file, 18, static_cast<uint32_t>(image.Width));
    // The positive height declares bottom-up rows, so the copy loop below has to reverse them.
    Put32(file, 22, static_cast<uint32_t>(image.Height));
    Put16(file, 26, 1);
    Put16(file, 28, static_cast<uint16_t>(bitCount));
    Put32(file, 30, kBiRgb);
    Put32(file, 34, static_cast<uint32_t>(dataBytes));
    Put32(file, 38, 2835);  // 72 dots per inch
    Put32(file, 42, 2835);
    const size_t rowBytes = static_cast<size_t>(image.Width) * image.Channels;
    for (int32_t y = 0; y < image.Height; ++y) {
        const size_t stored = static_cast<size_t>(image.Height - 1 - y);
        std::memcpy(file.data() + offBits + stored * stride, image.Row(y), rowBytes);
    }
    return file;
}

}  // namespace tool
