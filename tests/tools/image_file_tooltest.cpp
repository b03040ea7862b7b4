// Reading PNG and JPEG files of every colour type into the library's layout,
// and the errors for files that cannot be read.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ToolError.h"
#include "ToolRunner.h"

namespace tool::test {
namespace {

// ColorType and Depth go into IHDR unchanged. An empty Palette or Transparency means that its
// chunk is not written.
struct PngSpec {
    int ColorType;
    int Depth;
    std::vector<png_color> Palette;
    std::vector<png_byte> Transparency;  // tRNS entries of a palette
};

// Writes a PNG with libpng directly, in the layout libpng expects for the type.
void WriteRawPng(const std::string &path, int width, int height, const PngSpec &format,
                 const std::vector<std::vector<png_byte>> &rows) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, format.Depth, format.ColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette and its transparency must be set before png_write_info, which writes both chunks
    // ahead of the image data. Setting them later would leave them out of the place where a reader
    // needs them.
    if (!format.Palette.empty())
        png_set_PLTE(png, info, const_cast<png_colorp>(format.Palette.data()),
                     static_cast<int>(format.Palette.size()));
    if (!format.Transparency.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(format.Transparency.data()),
                     static_cast<int>(format.Transparency.size()), nullptr);
    png_write_info(png, info);
    // No packing or swapping transform is set, so each row must already hold the bytes as PNG
    // stores them: two 4-bit pixels share one byte, and 16-bit samples come high byte first.
    for (const auto &row : rows) png_write_row(png, const_cast<png_bytep>(row.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // png_init_io only borrows the stream, so destroying the write struct does not close it. The
    // close also flushes the last bytes before the test reads the file.
    std::fclose(f);
}

TEST(ImageFile, ConvertsEveryPngColourTypeToBlueGreenRed) {
    struct Case {
        const char *Name;
        PngSpec Format;
        // Packed as in the file, so the number of bytes depends on the colour type and depth.
        std::vector<std::vector<png_byte>> Rows;  // 2 x 1 pixels
        int Channels;
        Rgba First, Second;
        bool Reduced;
    };
    const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 50}};
    // Sub-byte pixels start at the high bits: 0x40 at 1 bit is 0 then 1, giving black and white,
    // and 0x01 at 4 bits is index 0 then 1. A tRNS list shorter than the palette leaves the
    // remaining entries opaque, so one entry of 128 gives alphas 128 and 255. For 16 bits the high
    // byte is kept: the sample 1, 255 is 511, which must become 1, where rounding 511 / 257 would
    // give 2.
    const Case cases[] = {
        {"rgb", {PNG_COLOR_TYPE_RGB, 8, {}, {}}, {{1, 2, 3, 4, 5, 6}}, 3, {1, 2, 3}, {4, 5, 6}, false},
        {"rgba",
         {PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}},
         {{1, 2, 3, 9, 4, 5, 6, 7}},
         4,
         {1, 2, 3, 9},
         {4, 5, 6, 7},
         false},
        {"gray", {PNG_COLOR_TYPE_GRAY, 8, {}, {}}, {{17, 200}}, 3, {17, 17, 17}, {200, 200, 200}, false},
        {"gray 1-bit", {PNG_COLOR_TYPE_GRAY, 1, {}, {}}, {{0x40}}, 3, {0, 0, 0}, {255, 255, 255}, false},
        {"gray alpha",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}, {}},
         {{17, 99, 200, 3}},
         4,
         {17, 17, 17, 99},
         {200, 200, 200, 3},
         false},
        {"palette",
         {PNG_COLOR_TYPE_PALETTE, 8, palette, {}},
         {{1, 0}},
         3,
         {200, 100, 50},
         {10, 20, 30},
         false},
        {"palette 4-bit",
         {PNG_COLOR_TYPE_PALETTE, 4, palette, {}},
         {{0x01}},
         3,
         {10, 20, 30},
         {200, 100, 50},
         false},
        {"palette with transparency",
         {PNG_COLOR_TYPE_PALETTE, 8, palette, {128}},
         {{0, 1}},
         4,
         {10, 20, 30, 128},
         {200, 100, 50, 255},
         false},
        {"16-bit rgb",
         {PNG_COLOR_TYPE_RGB, 16, {}, {}},
         {{1, 255, 2, 0, 3, 128, 250, 1, 251, 2, 252, 3}},
         3,
         {1, 2, 3},
         {250, 251, 252},
         true},
        {"16-bit gray", {PNG_COLOR_TYPE_GRAY, 16, {}, {}}, {{7, 7, 9, 9}}, 3, {7, 7, 7}, {9, 9, 9}, true},
    };
    const std::string dir = TestDir();
    for (const Case &c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is the case's
        // index and gives each case its own file.
        const std::string path = dir + "/" + std::to_string(&c - cases) + ".png";
        WriteRawPng(path, 2, 1, c.Format, c.Rows);
        const LoadedImage loaded = ReadImageFile(path);
        // Fatal, since comparing pixels is pointless once the channel count is wrong.
        ASSERT_EQ(loaded.Pixels.Channels, c.Channels) << c.Name;
        EXPECT_EQ(loaded.ReducedFrom16, c.Reduced) << c.Name;
        const Rgba got[2] = {PixelAt(loaded.Pixels, 0, 0), PixelAt(loaded.Pixels, 1, 0)};
        const Rgba want[2] = {c.First, c.Second};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(got[i].R, want[i].R) << c.Name << " pixel " << i;
            EXPECT_EQ(got[i].G, want[i].G) << c.Name << " pixel " << i;
            EXPECT_EQ(got[i].B, want[i].B) << c.Name << " pixel " << i;
            EXPECT_EQ(got[i].A, want[i].A) << c.Name << " pixel " << i;
        }
    }
}

TEST(ImageFile, SixteenBitInputIsReportedAsReducedWithDepth8) {
    const std::string dir = TestDir();
    WriteRawPng(dir + "/in.png", 2, 1, {PNG_COLOR_TYPE_RGB, 16, {}, {}},
                {{1, 0, 2, 0, 3, 0, 250, 0, 251, 0, 252, 0}});
    // Asking for 8 bits forces the reduction, which must be reported even though the run succeeds.
    const RunResult r = RunTool({"correct", dir + "/in.png", dir + "/out.png", "--depth", "8"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Err.find("16-bit samples; they were reduced to 8 bits"), std::string::npos) << r.Err;
    // Without --depth the same input keeps its 16 bits, so the warning must be absent.
    const RunResult wide = RunTool({"correct", dir + "/in.png", dir + "/wide.png"});
    ASSERT_EQ(wide.Exit, 0) << wide.Err;
    EXPECT_EQ(wide.Err.find("reduced"), std::string::npos) << wide.Err;
    // The depth byte follows the 8-byte signature, 4 bytes each of chunk length and type, and 4
    // bytes each of width and height: 8 + 8 + 8 = 24.
    EXPECT_EQ(ReadBytes(dir + "/wide.png")[24], 16) << "bit depth in IHDR";
}

TEST(ImageFile, JpegRoundTripAndGrayscale) {
    const std::string dir = TestDir();
    // A gentle slope, since JPEG is lossy and sharp edges would cost more than the tolerance of 12
    // allowed below. Over 16 columns red runs from 40 to 190 and blue from 200 to 125, so nothing
    // wraps.
    const Image colour = MakeImage(16, 8, 3, [](int32_t x, int32_t) {
        return Rgba{static_cast<uint8_t>(40 + x * 10), 120, static_cast<uint8_t>(200 - x * 5)};
    });
    WriteImage(dir + "/c.jpg", colour, FileFormat::Jpeg);
    const LoadedImage back = ReadImageFile(dir + "/c.jpg");
    EXPECT_EQ(back.Format, FileFormat::Jpeg);
    EXPECT_LE(MaxDifference(back.Pixels, colour), 12);
    // A 4-byte image is written without its fourth byte and read back as 3 bytes.
    const Image withAlpha = MakeImage(16, 8, 4, [](int32_t, int32_t) { return Rgba{90, 90, 90, 7}; });
    WriteImage(dir + "/a.jpg", withAlpha, FileFormat::Jpeg);
    EXPECT_EQ(ReadImageFile(dir + "/a.jpg").Pixels.Channels, 3);
}

// --png-level sets how hard zlib works, never the pixels: level 0 stores the
// filtered rows, 9 packs them at least as tightly as the default; levels
// outside 0..9 are refused as usage errors.
TEST(ImageFile, PngLevelChangesTheSizeOnly) {
    const std::string dir = TestDir();
    // Flat stretches and a gradient: something for every level to find.
    const Image image = MakeImage(160, 90, 3, [](int32_t x, int32_t y) {
        // The integer division comes first and makes bands 16 pixels wide: columns 0 to 15 give 0,
        // 16 to 31 give 20, and the last band gives 180.
        return Rgba{static_cast<uint8_t>(x / 16 * 20), static_cast<uint8_t>(y * 2),
                    static_cast<uint8_t>((x * y) % 7)};
    });
    WriteImage(dir + "/in.png", image, FileFormat::Png);
    // With both reference modes at 0 the command must leave the pixels alone, so each output can
    // be compared with the input itself.
    const std::vector<std::string> off = {"--white-mode", "0", "--black-mode", "0"};
    const auto run = [&](const std::string &name, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"correct", dir + "/in.png", dir + "/" + name};
        args.insert(args.end(), off.begin(), off.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    };
    ASSERT_EQ(run("default.png", {}).Exit, 0);
    ASSERT_EQ(run("stored.png", {"--png-level", "0"}).Exit, 0);
    ASSERT_EQ(run("best.png", {"--png-level", "9"}).Exit, 0);
    for (const char *name : {"default.png", "stored.png", "best.png"})
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/" + name), image), 0) << name;
    // Strictly larger, because level 0 does not compress at all. The comparison for level 9 allows
    // equality, as a harder search need not find anything shorter.
    EXPECT_GT(ReadBytes(dir + "/stored.png").size(), ReadBytes(dir + "/default.png").size());
    EXPECT_LE(ReadBytes(dir + "/best.png").size(), ReadBytes(dir + "/default.png").size());
    // One value above the range, one below it and one that is not a number. The expected code is
    // 2, for usage, and not the 3 used for unreadable input.
    for (const char *level : {"10", "-1", "three"}) {
        const RunResult r = run("bad.png", {"--png-level", level});
        EXPECT_EQ(r.Exit, 2) << level << ": " << r.Err;
    }
}

// A picture that can be read only once, through a pipe or a FIFO, gives what
// the same file gives.
TEST(ImageFile, ReadsAPictureThroughAPipeOrAFifo) {
    const std::string dir = TestDir();
    const Image image = MakeImage(30, 20, 3, [](int32_t x, int32_t y) {
        return Rgba{static_cast<uint8_t>(60 + x * 4), static_cast<uint8_t>(40 + y * 5), 90};
    });
    for (const char *name : {"in.png", "in.jpg", "in.bmp"}) {
        const std::string in = dir + "/" + name;
        // Only a starting value: FormatFromName sets the format from the extension.
        FileFormat format = FileFormat::Png;
        ASSERT_TRUE(FormatFromName(in, format));
        WriteImage(in, image, format);
        // The output names are shared by all three formats, so from the second round on the files
        // exist already and --force is needed to replace them. This run on the plain file supplies
        // the expected pixels.
        ASSERT_EQ(RunTool({"correct", in, dir + "/file.png", "--force"}).Exit, 0) << name;
        const Image expected = ReadImage(dir + "/file.png");
        const std::vector<uint8_t> bytes = ReadBytes(in);

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // A separate process does the writing, because a pipe holds a limited amount and a writer
        // in this process could block before the tool was started to read.
        const int piped = WriteOnceInChild(bytes, fds[1], "");
        // The parent's copy of the write end must be closed before the tool runs. A reader sees
        // end of file only when every write end is closed, so the tool would otherwise wait for
        // more data.
        close(fds[1]);
        const RunResult fromPipe =
            RunTool({"correct", "/dev/stdin", dir + "/pipe.png", "--force"}, fds[0], 60);
        close(fds[0]);
        Reap(piped);
        EXPECT_EQ(fromPipe.Exit, 0) << name << ": " << fromPipe.Err;
        // Compared with the output from the plain file and not with the source image, because JPEG
        // loss and the correction itself change the pixels.
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/pipe.png"), expected), 0) << name;

        const std::string fifo = dir + "/" + name + ".fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Here the child gets a path instead of a descriptor. Opening a FIFO for writing normally
        // blocks until a reader opens it, so this has to happen outside the process that goes on
        // to start the reader.
        const int fed = WriteOnceInChild(bytes, -1, fifo);
        const RunResult fromFifo = RunTool({"correct", fifo, dir + "/fifo.png", "--force"}, -1, 60);
        Reap(fed);
        EXPECT_EQ(fromFifo.Exit, 0) << name << ": " << fromFifo.Err;
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/fifo.png"), expected), 0) << name;
    }
}

TEST(ImageFile, UnreadableInputsGiveTheInputExitCode) {
    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
        const char *Message;
    };
    std::vector<uint8_t> png;
    std::vector<uint8_t> jpeg;
    const Image small = MakeImage(4, 4, 3, [](int32_t x, int32_t y) {
        return Rgba{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 9), 3};
    });
    ASSERT_TRUE(EncodeImage(small, FileFormat::Png, {90}, {}, png, nullptr));
    ASSERT_TRUE(EncodeImage(small, FileFormat::Jpeg, {90}, {}, jpeg, nullptr));
    // The PNG is cut at 40 bytes: signature and IHDR take 33, so it ends inside the next chunk's
    // header. The JPEG's 20 bytes are too few for even one quantization table. The BMP has its
    // 14-byte file header and the first field of the next header, but its file size field says 0
    // where 18 bytes exist.
    const Case cases[] = {
        {"empty", {}, "file is empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, BMP, TIFF, WebP, AVIF or HEIC file"},
        {"cut PNG", std::vector<uint8_t>(png.begin(), png.begin() + 40), "PNG:"},
        {"cut JPEG", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20), "JPEG:"},
        {"bad BMP",
         {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
         "BMP header gives a file size"},
    };
    const std::string dir = TestDir();
    for (const Case &c : cases) {
        // The .img extension names no picture format, so the messages have to come from the file's
        // content.
        const std::string path = dir + "/" + std::to_string(&c - cases) + ".img";
        WriteBytes(path, c.Bytes);
        // All cases name the same output, which none of them may create, so a single check after
        // the loop covers them all.
        const RunResult r = RunTool({"correct", path, dir + "/out.png"});
        EXPECT_EQ(r.Exit, 3) << c.Name;
        EXPECT_NE(r.Err.find("cannot read '" + path + "'"), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Name << ": " << r.Err;
    }
    // A missing file shares exit code 3 with unreadable content, and the message must carry the
    // system's own reason. It is tried with extract, so the code is checked for a second command
    // too.
    const RunResult missing = RunTool({"extract", dir + "/none.png"});
    EXPECT_EQ(missing.Exit, 3);
    EXPECT_NE(missing.Err.find("No such file or directory"), std::string::npos) << missing.Err;
    EXPECT_FALSE(Exists(dir + "/out.png"));
}

}  // namespace
}  // namespace tool::test
