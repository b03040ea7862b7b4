// TIFF files: 8-bit round trips are exact with and without alpha, 16-bit
// and grayscale files and other layouts are read, metadata travels (of the
// EXIF only its orientation, which TIFF keeps as a tag of its own), damaged
// files are refused.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "CodecChecks.h"

namespace tool::test {
namespace {

TEST(TiffFile, RoundTripsAreExact) {
    for (const int32_t channels : {3, 4}) {
        // The odd width gives rows of 171 or 228 bytes, so a codec that assumed a rounder row
        // length would misplace pixels.
        const Image image = MakeImage(57, 33, channels, BusyPixel);
        const LoadedImage back = RoundTrip(image, FileFormat::Tiff, {});
        EXPECT_EQ(MaxDifference(back.Pixels, image), 0) << channels << " channels";
        EXPECT_FALSE(back.ReducedFrom16);
    }
}

// The cases fill this by position, so the order of the fields matters. Tiled and Planar have
// defaults, and a case for a plain interleaved file in strips gives just the first three values.
struct RawTiff {
    uint16_t Photometric, Samples, Bits;
    bool Tiled = false;
    uint16_t Planar = PLANARCONFIG_CONTIG;
};

// A 2x1 picture written by libtiff directly, its samples as given.
std::vector<uint8_t> WriteRaw(const std::string &path, const RawTiff &spec,
                              const std::vector<uint16_t> &samples) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    // The helper returns a value, so it can only use EXPECT and cannot stop at a failure.
    EXPECT_NE(t, nullptr);
    // The tags describe the layout that libtiff uses to size and compress the data, so they are
    // set before the first row or tile is written.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.Samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.Bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.Photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, spec.Planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    const bool alpha = spec.Samples == 2 || spec.Samples == 4;
    // With 2 or 4 samples the last one is declared as alpha that has not been multiplied into the
    // colours, so the reader should hand the colours back unchanged. The variadic call takes a
    // count and a pointer to 16-bit values.
    if (alpha) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> packed;
    for (uint16_t s : samples) {
        // 16-bit samples are copied in the machine's own byte order, which is what libtiff expects
        // from its caller.
        if (spec.Bits == 16) {
            packed.resize(packed.size() + 2);
            std::memcpy(&packed[packed.size() - 2], &s, 2);
        } else {
            packed.push_back(static_cast<uint8_t>(s));
        }
    }
    if (spec.Tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // TIFF tile sides must be multiples of 16, so the 2x1 picture sits at the start of one
        // 16x16 tile. The vector's zeros fill the rest, 768 bytes in all for 8-bit RGB.
        std::vector<uint8_t> tile(16 * 16 * spec.Samples * (spec.Bits / 8));
        std::memcpy(tile.data(), packed.data(), packed.size());
        TIFFWriteEncodedTile(t, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
    } else if (spec.Planar == PLANARCONFIG_SEPARATE) {
        for (uint16_t k = 0; k < spec.Samples; ++k) {
            // The samples arrive pixel by pixel and are regrouped by channel: 1 2 3 4 5 6 becomes
            // the planes {1, 4}, {2, 5} and {3, 6}. The indexing counts bytes, so this branch is
            // for 8-bit samples.
            uint8_t plane[2] = {packed[k], packed[spec.Samples + k]};
            TIFFWriteScanline(t, plane, 0, k);
        }
    } else {
        TIFFWriteScanline(t, packed.data(), 0, 0);
    }
    // Closing writes the directory, so the file is complete only after this and must not be read
    // back sooner.
    TIFFClose(t);
    return ReadBytes(path);
}

// Expected colours are compared by name, so a swap of red and blue shows. Gray is spread over
// three channels, and gray with alpha over four. The 16-bit case expects the high byte without
// rounding: 0x03FF gives 3, not 4, and 0x0001 gives 0.
TEST(TiffFile, ReadsEveryCommonLayoutAsBlueGreenRed) {
    struct Case {
        const char *Name;
        RawTiff Spec;
        std::vector<uint16_t> Samples;
        int Channels;
        Rgba First, Second;
        bool Reduced;
    };
    const Case cases[] = {
        {"rgb 8", {PHOTOMETRIC_RGB, 3, 8}, {1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}, {4, 5, 6}, false},
        {"rgba 8", {PHOTOMETRIC_RGB, 4, 8}, {1, 2, 3, 9, 4, 5, 6, 7}, 4, {1, 2, 3, 9}, {4, 5, 6, 7}, false},
        {"gray 8", {PHOTOMETRIC_MINISBLACK, 1, 8}, {10, 200}, 3, {10, 10, 10}, {200, 200, 200}, false},
        {"gray alpha 8",
         {PHOTOMETRIC_MINISBLACK, 2, 8},
         {10, 99, 200, 3},
         4,
         {10, 10, 10, 99},
         {200, 200, 200, 3},
         false},
        {"rgb 16",
         {PHOTOMETRIC_RGB, 3, 16},
         {0x0102, 0x0203, 0x03FF, 0xFF00, 0x8080, 0x0001},
         3,
         {1, 2, 3},
         {255, 128, 0},
         true},
        {"tiled rgb 8", {PHOTOMETRIC_RGB, 3, 8, true}, {1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}, {4, 5, 6}, false},
        {"separate planes",
         {PHOTOMETRIC_RGB, 3, 8, false, PLANARCONFIG_SEPARATE},
         {1, 2, 3, 4, 5, 6},
         3,
         {1, 2, 3},
         {4, 5, 6},
         false},
    };
    for (const Case &c : cases) {
        const std::string path = TestDir() + "/raw.tif";
        WriteRaw(path, c.Spec, c.Samples);
        // No options are passed, so 16-bit samples come back reduced to 8 bits and ReducedFrom16
        // has to say so.
        const LoadedImage loaded = ReadImageFile(path);
        // A wrong channel count ends the test here, before pixels are read with a layout they do
        // not have.
        ASSERT_EQ(loaded.Pixels.Channels, c.Channels) << c.Name;
        for (int x = 0; x < 2; ++x) {
            const Rgba want = x == 0 ? c.First : c.Second, got = PixelAt(loaded.Pixels, x, 0);
            EXPECT_EQ(got.R, want.R) << c.Name << " x " << x;
            EXPECT_EQ(got.G, want.G) << c.Name << " x " << x;
            EXPECT_EQ(got.B, want.B) << c.Name << " x " << x;
            if (c.Channels == 4) {
                EXPECT_EQ(got.A, want.A) << c.Name << " x " << x;
            }
        }
        EXPECT_EQ(loaded.ReducedFrom16, c.Reduced) << c.Name;
    }
}

TEST(TiffFile, CorrectsAndCarriesMetadata) {
    ExpectMetadataTravels(FileFormat::Tiff, ".tif");
}

TEST(TiffFile, DamagedFilesAreRefused) {
    // The directory comes last in the tool's files: cutting it off leaves no
    // picture, while corrupt compressed data leaves the rows before it.
    ExpectDamageHandled(
        FileFormat::Tiff, {}, ".tif",
        {
            {"cut short", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }, "TIFF", false},
            {"corrupt compressed data",
             [](std::vector<uint8_t> &b) {
                 // Starting at byte 40 spares the 8-byte file header, and stopping at a third of
                 // the file keeps away from the directory at its end. The file therefore still
                 // opens, and the failure comes from decoding. XOR with a nonzero value changes
                 // every byte it touches.
                 for (size_t k = 40; k < b.size() / 3; k += 5) b[k] ^= 0x5A;
             },
             "Decoding error"},
        });
}

}  // namespace
}  // namespace tool::test
