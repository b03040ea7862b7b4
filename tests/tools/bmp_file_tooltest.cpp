// Strict reading of BMP headers, and the round trip of the written files.
#include <gtest/gtest.h>

#include <cstring>

#include "BmpFile.h"
#include "ToolRunner.h"

namespace tool::test {
namespace {

// Red and green together differ for every pixel, so a misplaced row or column shows. The sizes
// used keep them within a byte: x = 4 gives 160 and y = 2 gives 120.
Rgba Pattern(int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60), static_cast<uint8_t>(x + y),
                static_cast<uint8_t>(200 + x)};
}

// Stores x with its low byte first, as BMP header fields are. The four bytes must already exist in
// v; 66 at offset 10 becomes 0x42, 0, 0, 0.
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

TEST(BmpFile, RoundTripKeepsEveryByte) {
    for (int channels : {3, 4}) {
        // At 3 bytes per pixel these widths make rows of 3, 6, 9 and 15 bytes, which need 1, 2, 3
        // and 1 bytes of padding; at 4 bytes per pixel none is needed.
        for (int width : {1, 2, 3, 5}) {
            const Image image = MakeImage(width, 3, channels, Pattern);
            const std::vector<uint8_t> file = EncodeBmp(image);
            Image back;
            // DecodeBmp returns its error text, so an empty string means that the file was
            // accepted.
            ASSERT_EQ(DecodeBmp(file.data(), file.size(), back), "") << channels << " bytes, width " << width;
            ASSERT_EQ(back.Channels, channels);
            ASSERT_EQ(back.Width, width);
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(std::memcmp(back.Row(y), image.Row(y), static_cast<size_t>(width) * channels), 0)
                    << channels << " bytes, width " << width << ", row " << y;
        }
    }
}

TEST(BmpFile, WritesAPaddedBottomUpFile) {
    const Image image = MakeImage(3, 2, 3, Pattern);
    const std::vector<uint8_t> file = EncodeBmp(image);
    // 14 + 40 header bytes, then 2 rows of 9 bytes padded to 12.
    ASSERT_EQ(file.size(), 54u + 24u);
    EXPECT_EQ(file[28], 24);
    // The first stored row is the bottom row of the picture.
    EXPECT_EQ(std::memcmp(file.data() + 54, image.Row(1), 9), 0);
    // The second stored row begins after one padded row, at 54 + 12 = 66.
    EXPECT_EQ(std::memcmp(file.data() + 66, image.Row(0), 9), 0);
}

TEST(BmpFile, ReadsTopDownRowsAndBitFields) {
    const Image image = MakeImage(2, 3, 4, Pattern);
    std::vector<uint8_t> file = EncodeBmp(image);
    // Rewrite as a top-down bit-field file with the masks after the header.
    std::vector<uint8_t> masked(file.begin(), file.begin() + 54);
    // Three 32-bit masks, low byte first, in the order red, green, blue: 0x00FF0000, 0x0000FF00
    // and 0x000000FF.
    const uint8_t masks[12] = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    masked.insert(masked.end(), masks, masks + 12);
    // Rows are appended from the top of the picture down. Two 4-byte pixels fill 8 bytes, so no
    // padding is needed.
    for (int y = 0; y < 3; ++y) masked.insert(masked.end(), image.Row(y), image.Row(y) + 8);
    Put32(masked, 2, static_cast<uint32_t>(masked.size()));
    // The 12 mask bytes move the pixel data from offset 54 to 66.
    Put32(masked, 10, 66);
    // A negative height marks rows stored from the top down, and compression 3 below announces the
    // bit-field masks.
    Put32(masked, 22, static_cast<uint32_t>(-3));
    Put32(masked, 30, 3);
    Image back;
    ASSERT_EQ(DecodeBmp(masked.data(), masked.size(), back), "");
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(back.Row(y), image.Row(y), 8), 0) << "row " << y;
}

TEST(BmpFile, RefusesEveryBadHeaderField) {
    // Spoil damages a copy of a valid file, and Message is a fragment that the resulting error
    // must contain.
    struct Case {
        const char *Name;
        void (*Spoil)(std::vector<uint8_t> &);
        const char *Message;
    };
    const Case cases[] = {
        {"magic", [](std::vector<uint8_t> &f) { f[1] = 'A'; }, "signature"},
        {"file size too large",
         [](std::vector<uint8_t> &f) { Put32(f, 2, static_cast<uint32_t>(f.size() + 1)); }, "file size"},
        {"file size too small", [](std::vector<uint8_t> &f) { Put32(f, 2, 60); }, "file size"},
        {"reserved", [](std::vector<uint8_t> &f) { f[6] = 1; }, "reserved"},
        {"offset inside headers", [](std::vector<uint8_t> &f) { Put32(f, 10, 50); }, "offset"},
        {"offset past the data", [](std::vector<uint8_t> &f) { Put32(f, 10, 58); }, "pixel data needs"},
        {"OS/2 header", [](std::vector<uint8_t> &f) { Put32(f, 14, 12); }, "OS/2"},
        {"odd header size", [](std::vector<uint8_t> &f) { Put32(f, 14, 64); }, "info header"},
        {"zero width", [](std::vector<uint8_t> &f) { Put32(f, 18, 0); }, "width"},
        {"negative width", [](std::vector<uint8_t> &f) { Put32(f, 18, static_cast<uint32_t>(-3)); }, "width"},
        {"zero height", [](std::vector<uint8_t> &f) { Put32(f, 22, 0); }, "height"},
        {"height too large",
         [](std::vector<uint8_t> &f) {
             Put32(f, 22, 3);
             // Three rows would also contradict the image size field, so it is zeroed and the
             // error comes from the pixel data: 36 bytes needed, 24 present.
             Put32(f, 34, 0);
         },
         "pixel data needs"},
        {"planes", [](std::vector<uint8_t> &f) { Put16(f, 26, 2); }, "planes"},
        {"8 bits", [](std::vector<uint8_t> &f) { Put16(f, 28, 8); }, "bits per pixel"},
        {"16 bits", [](std::vector<uint8_t> &f) { Put16(f, 28, 16); }, "bits per pixel"},
        {"RLE compression", [](std::vector<uint8_t> &f) { Put32(f, 30, 1); }, "compression"},
        {"bit fields at 24 bits", [](std::vector<uint8_t> &f) { Put32(f, 30, 3); }, "bit-field"},
        {"image size field", [](std::vector<uint8_t> &f) { Put32(f, 34, 23); }, "image size"},
        {"colour table", [](std::vector<uint8_t> &f) { Put32(f, 46, 1); }, "offset"},
        {"huge colour table", [](std::vector<uint8_t> &f) { Put32(f, 46, 1000); }, "colour table"},
        {"important colours", [](std::vector<uint8_t> &f) { Put32(f, 50, 4); }, "important"},
        {"bytes after the rows",
         [](std::vector<uint8_t> &f) {
             f.push_back(0);
             // The size field follows the added byte, as otherwise the file size check would
             // answer instead of the one meant here.
             Put32(f, 2, static_cast<uint32_t>(f.size()));
         },
         "after the pixel data"},
        {"rows cut short",
         [](std::vector<uint8_t> &f) {
             f.pop_back();
             // With the size field kept in step, the fault left to find is 23 bytes of pixel data
             // where two rows need 24.
             Put32(f, 2, static_cast<uint32_t>(f.size()));
         },
         "pixel data needs"},
        {"header cut short", [](std::vector<uint8_t> &f) { f.resize(20); }, "file size"},
    };
    const std::vector<uint8_t> good = EncodeBmp(MakeImage(3, 2, 3, Pattern));
    for (const Case &c : cases) {
        // A fresh copy for each case keeps one damaged field from hiding the next.
        std::vector<uint8_t> file = good;
        c.Spoil(file);
        Image out;
        const std::string error = DecodeBmp(file.data(), file.size(), out);
        // Looking for the fragment also catches a file refused for another reason; an accepted
        // file fails as well, since its empty error contains no fragment.
        EXPECT_NE(error.find(c.Message), std::string::npos) << c.Name << ": got '" << error << "'";
    }
}

TEST(BmpFile, RefusesBitFieldMasksOtherThanBlueGreenRed) {
    struct Case {
        const char *Name;
        uint32_t Red, Green, Blue;
        bool Accepted;
    };
    const Case cases[] = {
        {"blue green red", 0x00FF0000, 0x0000FF00, 0x000000FF, true},
        {"red and blue swapped", 0x000000FF, 0x0000FF00, 0x00FF0000, false},
        {"5-6-5", 0xF800, 0x07E0, 0x001F, false},
    };
    const Image image = MakeImage(2, 2, 4, Pattern);
    const std::vector<uint8_t> plain = EncodeBmp(image);
    for (const Case &c : cases) {
        std::vector<uint8_t> file(plain.begin(), plain.begin() + 54);
        // Makes room for the masks at 54, 58 and 62, between the headers and the pixel data.
        file.resize(66);
        Put32(file, 54, c.Red);
        Put32(file, 58, c.Green);
        Put32(file, 62, c.Blue);
        file.insert(file.end(), plain.begin() + 54, plain.end());
        // The file is 12 bytes longer than plain, so its size and pixel offset must be rewritten;
        // then only the masks differ between accepted and refused cases.
        Put32(file, 2, static_cast<uint32_t>(file.size()));
        Put32(file, 10, 66);
        Put32(file, 30, 3);
        Image out;
        const std::string error = DecodeBmp(file.data(), file.size(), out);
        EXPECT_EQ(error.empty(), c.Accepted) << c.Name << ": '" << error << "'";
    }
}

}  // namespace
}  // namespace tool::test
