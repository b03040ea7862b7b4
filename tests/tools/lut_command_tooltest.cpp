// Lookup tables for other programs: the .cube of a correction, applied with
// ffmpeg's lut1d, gives the tool's pixels; a HaldCLUT holds the gamma step
// too, to within ffmpeg's interpolation; what no table can hold is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// A cast picture with a smooth spread of levels and some fine detail.
Rgba Cast(int32_t x, int32_t y) {
    const auto wave = static_cast<uint8_t>((x * 7 + y * 13) % 23);
    return Rgba{static_cast<uint8_t>(40 + x + wave), static_cast<uint8_t>(25 + y * 2 + wave),
                static_cast<uint8_t>(10 + (x + y) / 2)};
}

double MeanDifference(const Image &a, const Image &b) {
    double sum = 0;
    for (int32_t y = 0; y < a.Height; ++y)
        for (int32_t i = 0; i < a.Width * a.Channels; ++i)
            sum += std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i]));
    return sum / (static_cast<double>(a.Width) * a.Height * a.Channels);
}

bool HaveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// ffmpeg with a filter over in, the result as an 8-bit RGB PNG.
void Ffmpeg(const std::string &inputs, const std::string &filter, const std::string &out) {
    const std::string command = "ffmpeg -loglevel error -nostdin -y " + inputs + " " + filter +
                                " -pix_fmt rgb24 '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(LutCommand, CubeAppliedWithFfmpegGivesTheToolsPixels) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh tools)";
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(160, 120, 3, Cast), FileFormat::Png);
    const RunResult r = RunTool({"correct", dir + "/in.png", dir + "/tool.png", "--save-lut", dir + "/c.cube",
                                 "--save-preset", dir + "/c.hvp", "--curve", "smooth"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("saved lookup table"), std::string::npos) << r.Out;
    Ffmpeg("-i '" + dir + "/in.png'", "-vf lut1d=file='" + dir + "/c.cube'", dir + "/ffmpeg.png");
    EXPECT_LE(MaxDifference(ReadImage(dir + "/ffmpeg.png"), ReadImage(dir + "/tool.png")), 1);
    // The half step makes lut1d's truncation land on the tool's levels exactly.
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/ffmpeg.png"), ReadImage(dir + "/tool.png")), 0);

    // The lut command makes the same table from the saved preset.
    const RunResult lut = RunTool({"lut", dir + "/c.hvp", dir + "/again.cube"});
    ASSERT_EQ(lut.Exit, 0) << lut.Err;
    EXPECT_EQ(ReadBytes(dir + "/again.cube"), ReadBytes(dir + "/c.cube"));
}

TEST(LutCommand, HaldClutHoldsTheGammaStep) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh tools)";
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(160, 120, 3, Cast), FileFormat::Png);
    const RunResult r = RunTool({"correct", dir + "/in.png", dir + "/tool.png", "--gamma", "1.4",
                                 "--save-lut", dir + "/hald.png", "--save-preset", dir + "/g.hvp"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const Image hald = ReadImage(dir + "/hald.png");
    EXPECT_EQ(hald.Width, 512);
    EXPECT_EQ(hald.Height, 512);
    Ffmpeg("-i '" + dir + "/in.png' -i '" + dir + "/hald.png'", "-filter_complex haldclut",
           dir + "/ffmpeg.png");
    // 64 steps per channel: between them ffmpeg interpolates, and the gamma
    // step's gain bends between the steps.
    const Image viaFfmpeg = ReadImage(dir + "/ffmpeg.png"), viaTool = ReadImage(dir + "/tool.png");
    const int worst = MaxDifference(viaFfmpeg, viaTool);
    const double mean = MeanDifference(viaFfmpeg, viaTool);
    std::printf("HaldCLUT through ffmpeg against the tool: at most %d levels, %.3f on average\n", worst,
                mean);
    EXPECT_LE(worst, 6);
    EXPECT_LE(mean, 1.0);
    const RunResult lut = RunTool({"lut", dir + "/g.hvp", dir + "/again.png"});
    ASSERT_EQ(lut.Exit, 0) << lut.Err;
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/again.png"), hald), 0);
}

TEST(LutCommand, RefusesWhatNoTableCanHold) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(40, 30, 3, Cast), FileFormat::Png);
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/g.png", "--gamma", "1.4", "--save-preset",
                       dir + "/gamma.hvp"})
                  .Exit,
              0);
    ASSERT_EQ(RunTool({"layer-correct", dir + "/in.png", dir + "/l.png", "--sample", "0,0,10,10",
                       "--save-preset", dir + "/layer.hvp"})
                  .Exit,
              0);
    struct Case {
        const char *Name;
        std::vector<std::string> Args;
        int Exit;
        const char *Message;
    };
    const Case cases[] = {
        {"gamma to .cube on correct",
         {"correct", dir + "/in.png", dir + "/x.png", "--gamma", "1.4", "--save-lut", dir + "/x.cube"},
         2,
         "HaldCLUT"},
        {"gamma preset to .cube", {"lut", dir + "/gamma.hvp", dir + "/x.cube"}, 2, "HaldCLUT"},
        {"layer correction", {"lut", dir + "/layer.hvp", dir + "/x.cube"}, 3, "layer correction"},
        {"unknown table name", {"lut", dir + "/gamma.hvp", dir + "/x.txt"}, 2, ".cube or a .png"},
    };
    for (const Case &c : cases) {
        const RunResult r = RunTool(c.Args);
        EXPECT_EQ(r.Exit, c.Exit) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_FALSE(Exists(dir + "/x.cube")) << c.Name;
        EXPECT_FALSE(Exists(dir + "/x.png")) << c.Name;
    }
}

}  // namespace
}  // namespace tool::test
