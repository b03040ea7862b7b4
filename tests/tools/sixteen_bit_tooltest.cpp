// 16-bit PNG and TIFF pictures stay 16-bit through correct and apply-preset:
// the correction is measured on the 8-bit copy and its tables interpolated
// at every sample; --depth 8 reduces first; the layer operations refuse
// 16-bit samples rather than reduce them unasked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "ToolRunner.h"
#include "WideCorrection.h"

namespace tool::test {
namespace {

// The side is 256 so that Gradient's pixel index runs from 0 to 65535, exactly the range of a
// 16-bit sample. A larger side would make the fourth channel wrap around.
constexpr int32_t kSide = 256;

// A cast gradient over the whole picture in reading order: every pixel has
// levels of its own in each channel.
WideImage Gradient(int32_t channels) {
    WideImage wide;
    // EXPECT is used because ASSERT needs a function that returns void. A failed allocation is
    // reported here but does not stop the loop below.
    EXPECT_TRUE(wide.Allocate(kSide, kSide, channels));
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // The integer divisions rise by 0 or 1 from pixel to pixel, so no value between the
            // ends is skipped: blue runs from 1000 to 59981 (58982 levels), green from 5000 to
            // 50874 (45875) and red from 2000 to 54428 (52429). The products are formed in 32 bits
            // and the results fit in 16.
            const int32_t i = y * kSide + x;
            uint16_t *p = wide.Row(y) + static_cast<size_t>(x) * channels;
            p[0] = static_cast<uint16_t>(1000 + i * 9 / 10);  // blue
            p[1] = static_cast<uint16_t>(5000 + i * 7 / 10);  // green
            p[2] = static_cast<uint16_t>(2000 + i * 8 / 10);  // red
            if (channels == 4) p[3] = static_cast<uint16_t>(i);
        }
    return wide;
}

// The encoder gets the picture twice: the high bytes as the 8-bit image, and the full samples
// through options.Wide, a pointer to the caller's image that must stay valid during the call. A
// failed ASSERT leaves only this helper, so the caller goes on without the file.
void WriteWide(const std::string &path, const WideImage &wide, FileFormat format) {
    EncodeOptions options;
    options.Wide = &wide;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImage(HighBytes(wide), format, options, {}, bytes, nullptr));
    WriteBytes(path, bytes);
}

LoadedImage ReadWide(const std::string &path) {
    ReadOptions options;
    // Without this flag the reader may hand back 8-bit pixels only. The tests use an empty Wide as
    // the sign that a file was written at 8 bits.
    options.KeepWide = true;
    return ReadImageFile(path, options);
}

// Counts how many different values one channel holds, which shows whether a correction kept the
// fine steps. An 8-bit result could give 256 at the most.
size_t DistinctLevels(const WideImage &wide, int32_t channel) {
    std::set<uint16_t> levels;
    for (int32_t y = 0; y < wide.Height; ++y)
        for (int32_t x = 0; x < wide.Width; ++x) levels.insert(wide.Row(y)[x * wide.Channels + channel]);
    return levels.size();
}

int MaxHighByteDifference(const WideImage &wide, const Image &narrow) {
    return MaxDifference(HighBytes(wide), narrow);
}

TEST(SixteenBits, InterpolatedTablesMeetTheEightBitLevels) {
    TLevelTable table;
    // An inverting table: 8-bit level i stands at the 16-bit sample i * 257, so that 255 lands on
    // 65535. Sample 257 is level 1, which maps to 254 and so to 254 * 257 = 65278.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    struct Case {
        uint16_t Sample, Expected;
    };
    const Case cases[] = {
        {0, 65535},
        {257, 254 * 257},
        {65535, 0},
        {257 * 10 + 128, 245 * 257 - 128},  // between two levels, on the line between them
    };
    // The last case, 2698, lies 128/257 of the way from level 10 to level 11. Their outputs are
    // 245 * 257 = 62965 and 244 * 257 = 62708, so the line between them gives 62965 - 128 = 62837.
    for (const Case &c : cases) EXPECT_EQ(InterpolateLevel(table, c.Sample), c.Expected) << c.Sample;
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    // The step of 97 shares no factor with 257, so the samples fall at changing distances between
    // two levels. The counter is 32 bits wide because a 16-bit one would wrap before it reached
    // 65536 and the loop would not end.
    for (uint32_t s = 0; s < 65536; s += 97)
        ASSERT_EQ(InterpolateLevel(table, static_cast<uint16_t>(s)), s) << "identity at " << s;
}

TEST(SixteenBits, CorrectAndApplyPresetKeepTheLevels) {
    struct Case {
        const char *Name;
        FileFormat Format;
        const char *Ext;
        int32_t Channels;
        std::vector<std::string> Options;
        int EightBitDistance;  // levels from the 8-bit run's result
    };
    // The gamma curve is steep in the shadows, where the 8-bit run's rounding
    // of the channels before the gain shows most.
    const Case cases[] = {
        {"png", FileFormat::Png, ".png", 3, {}, 1},
        {"tiff with alpha", FileFormat::Tiff, ".tif", 4, {}, 1},
        {"png with gamma", FileFormat::Png, ".png", 3, {"--gamma", "1.3"}, 4},
        {"tiff, gamma below 1", FileFormat::Tiff, ".tif", 3, {"--gamma", "0.8"}, 4},
    };
    int serial = 0;
    for (const Case &c : cases) {
        // Skipping comes before the directory is made, so a format that is not built in leaves no
        // trace and the remaining cases still run.
        if (!FormatBuilt(c.Format)) continue;  // a tool built without libtiff
        const std::string dir = TestDir() + "/" + std::to_string(++serial);
        mkdir(dir.c_str(), 0777);
        const std::string in = dir + "/in" + c.Ext, out = dir + "/out" + c.Ext;
        const WideImage input = Gradient(c.Channels);
        WriteWide(in, input, c.Format);
        // The order matters: the 8-bit run below replaces element 2, the output path. The case's
        // own options go at the end so that this index stays put.
        std::vector<std::string> args = {"correct", in, out, "--force", "--save-preset", dir + "/p.hvp"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        // The 16-bit run must not print the notice that the --depth 8 run is required to print
        // further down.
        EXPECT_EQ(r.Err.find("reduced"), std::string::npos) << c.Name << ": " << r.Err;
        const LoadedImage corrected = ReadWide(out);
        ASSERT_FALSE(corrected.Wide.Empty()) << c.Name << ": written at 8 bits";
        for (int32_t k = 0; k < 3; ++k) {
            const size_t levels = DistinctLevels(corrected.Wide, k);
            std::printf("%s: channel %d keeps %zu distinct levels\n", c.Name, k, levels);
            // The input holds at least 45875 levels in each of these channels. The bound of 20000
            // leaves room for levels that a flat part of a curve merges, yet is far above the 256
            // that a plain table lookup at 8 bits could give.
            EXPECT_GE(levels, 20000u) << c.Name << " channel " << k;
        }
        // Row 7 stands for the whole picture: its fourth samples are 1792 to 2047, so neighbours
        // differ and a shifted or reduced value would show.
        if (c.Channels == 4) {
            // The fourth samples are set aside and come back as read.
            for (int32_t i = 3; i < kSide * 4; i += 4)
                ASSERT_EQ(corrected.Wide.Row(7)[i], input.Row(7)[i]) << c.Name;
        }

        // At 8 bits the same correction gives the 16-bit result's high bytes, within a level.
        std::vector<std::string> narrow = args;
        // Only the output path changes. The copied arguments still name the same preset file, so
        // this run saves to the path that apply-preset reads below.
        narrow[2] = dir + "/narrow" + c.Ext;
        narrow.push_back("--depth");
        narrow.push_back("8");
        const RunResult n = RunTool(narrow);
        ASSERT_EQ(n.Exit, 0) << c.Name << ": " << n.Err;
        EXPECT_NE(n.Err.find("reduced to 8 bits"), std::string::npos) << c.Name << ": " << n.Err;
        const LoadedImage eight = ReadWide(narrow[2]);
        EXPECT_TRUE(eight.Wide.Empty()) << c.Name;
        EXPECT_LE(MaxHighByteDifference(corrected.Wide, eight.Pixels), c.EightBitDistance) << c.Name;

        // apply-preset repeats the stored tables: the same 16-bit samples.
        const RunResult a =
            RunTool({"apply-preset", dir + "/p.hvp", in, "--out-dir", dir + "/batch", "-j", "1"});
        ASSERT_EQ(a.Exit, 0) << c.Name << ": " << a.Err;
        // The batch output keeps the input's file name inside the --out-dir directory.
        const LoadedImage repeated = ReadWide(dir + "/batch/in" + c.Ext);
        // This compares whole sample vectors with no tolerance, so interpolating from the stored
        // tables must give the very numbers of the first run.
        EXPECT_EQ(repeated.Wide.Samples, corrected.Wide.Samples) << c.Name;
    }
}

TEST(SixteenBits, AnAreaConfinesTheCorrectionAsAtEightBits) {
    const std::string dir = TestDir();
    const WideImage input = Gradient(3);
    WriteWide(dir + "/in.png", input, FileFormat::Png);
    const RunResult r =
        RunTool({"correct", dir + "/in.png", dir + "/out.png", "--area", "40,30,200,220", "--area-ellipse"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The same area and input at 8 bits serve as the map of where the correction is expected to
    // act.
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/narrow.png", "--area", "40,30,200,220",
                       "--area-ellipse", "--depth", "8"})
                  .Exit,
              0);
    const WideImage out = ReadWide(dir + "/out.png").Wide;
    const Image narrow = ReadImage(dir + "/narrow.png"), before = HighBytes(input);
    ASSERT_FALSE(out.Empty());
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // Row pointers count samples while memcmp counts bytes: x * 3 is the pixel's start in
            // both pictures, but three samples take 3 bytes here and 6 in the 16-bit comparison.
            const bool changedAt8 = std::memcmp(narrow.Row(y) + x * 3, before.Row(y) + x * 3, 3) != 0;
            // An unchanged 8-bit pixel proves nothing: it may lie outside the ellipse, or its
            // change may be too small for 8 bits though visible at 16.
            if (!changedAt8) continue;
            // Wherever the 8-bit run changed a pixel, the 16-bit one worked too.
            ASSERT_NE(std::memcmp(out.Row(y) + x * 3, input.Row(y) + x * 3, 6), 0) << x << "," << y;
        }
    // Nine points near the border and in the corners, outside the ellipse, must keep their samples
    // to the last bit and not merely to the high byte.
    for (int32_t y : {0, 10, 250})
        for (int32_t x : {0, 20, 255})
            ASSERT_EQ(std::memcmp(out.Row(y) + x * 3, input.Row(y) + x * 3, 6), 0)
                << "outside " << x << "," << y;
    EXPECT_LE(MaxHighByteDifference(out, narrow), 1);
}

TEST(SixteenBits, LayerOperationsRefuseThemUnlessReduced) {
    const std::string dir = TestDir();
    WriteWide(dir + "/in.png", Gradient(3), FileFormat::Png);
    // The layer preset has to be made with --depth 8, because the 16-bit input would be refused
    // otherwise. It writes x.png so that out.png does not exist when the refusals are checked.
    ASSERT_EQ(RunTool({"layer-correct", dir + "/in.png", dir + "/x.png", "--sample", "0,0,50,50", "--depth",
                       "8", "--save-preset", dir + "/layer.hvp"})
                  .Exit,
              0);
    struct Case {
        const char *Name;
        std::vector<std::string> Args;
    };
    const Case cases[] = {
        {"colorize",
         {"colorize", dir + "/in.png", dir + "/out.png", "--sample", "0,0,50,50", "--color", "9"}},
        {"layer-correct", {"layer-correct", dir + "/in.png", dir + "/out.png", "--sample", "0,0,50,50"}},
        {"apply-preset of a layer correction",
         {"apply-preset", dir + "/layer.hvp", dir + "/in.png", "--out-dir", dir + "/batch"}},
    };
    for (const Case &c : cases) {
        const RunResult r = RunTool(c.Args);
        EXPECT_NE(r.Exit, 0) << c.Name;
        // The message has to name the option that makes the operation possible, not just report
        // failure.
        EXPECT_NE(r.Err.find("--depth 8"), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_FALSE(Exists(dir + "/out.png")) << c.Name;
    }
    // This reuses the first case, colorize, so that entry must stay first. The same command with
    // only --depth 8 added must succeed, which ties the refusal to the sample depth alone.
    std::vector<std::string> reduced = cases[0].Args;
    reduced.insert(reduced.end(), {"--depth", "8"});
    EXPECT_EQ(RunTool(reduced).Exit, 0);
    EXPECT_TRUE(ReadWide(dir + "/out.png").Wide.Empty());
}

}  // namespace
}  // namespace tool::test
