// extract: mean colours and reference pixels as text and JSON.
#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// Mid-gray with one bright pixel at (1, 1), one dark pixel at (6, 4) and a
// reddish 2 x 2 patch at (4..5, 0..1). Only the gray pixels have blue >= green
// >= red, so they alone make the means of areas that hold them.
Rgba Scene(int32_t x, int32_t y) {
    // The dark pixel and the reddish patch are the only pixels with red above blue besides this
    // one, and the three areas do not overlap, so the order of these tests does not matter.
    if (x == 1 && y == 1) return Rgba{240, 230, 220};
    if (x == 6 && y == 4) return Rgba{15, 10, 5};
    if (x >= 4 && x < 6 && y < 2) return Rgba{180, 60, 40};
    return Rgba{100, 100, 100};
}

TEST(ExtractCommand, ReportsMeansAndReferencePixels) {
    struct Case {
        const char *Name;
        std::vector<std::string> Options;
        // Each entry is searched as a substring of the output, so a case may give only part of a
        // line.
        std::vector<std::string> Lines;
    };
    // Rectangles are left, top, right, bottom, with right and bottom excluded. 2,2,6,6 stops at x
    // = 5 and so misses the dark pixel at (6, 4), while 6,3,20,20 is cut to 6,3,8,6 on the 8 x 6
    // image and still holds it.
    const Case cases[] = {
        {"whole image, brightest and darkest",
         {"--white-mode", "1", "--black-mode", "1"},
         {"8x6, 3 bytes per pixel", "mean colour of 0,0,8,6: 100,100,100 (#646464)",
          "white reference pixel (mode 1): 240,230,220 (#f0e6dc)",
          "black reference pixel (mode 1): 15,10,5"}},
        {"rectangle without the extremes",
         {"--rect", "2,2,6,6", "--white-mode", "1"},
         {"mean colour of 2,2,6,6: 100,100,100", "white reference pixel (mode 1): 100,100,100"}},
        {"rectangle reaching past the image is clipped",
         {"--rect", "6,3,20,20", "--black-mode", "1"},
         {"mean colour of 6,3,8,6: 100,100,100", "black reference pixel (mode 1): 15,10,5"}},
        {"colour area", {"--color-area", "4,0,6,2"}, {"mean colour of 1 colour area: 180,60,40 (#b43c28)"}},
        {"two colour areas",
         {"--color-area", "4,0,5,1", "--color-area", "5,1,6,2"},
         {"2 colour areas: 180,60,40"}},
    };
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Scene), FileFormat::Bmp);
    for (const Case &c : cases) {
        std::vector<std::string> args = {"extract", dir + "/in.bmp"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const RunResult r = RunTool(args);
        // A failed run ends the whole test, since its output would make every line check below
        // fail as well.
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        for (const std::string &line : c.Lines)
            EXPECT_NE(r.Out.find(line), std::string::npos) << c.Name << ": no '" << line << "' in\n" << r.Out;
    }
}

// Every colour area counts, however many are given: 256 copies of the
// reddish patch and one gray area give a mean between the two.
TEST(ExtractCommand, TakesMoreThan256ColourAreas) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(8, 6, 3, Scene), FileFormat::Bmp);
    std::vector<std::string> args = {"extract", dir + "/in.bmp"};
    for (int i = 0; i < 256; ++i) args.insert(args.end(), {"--color-area", "4,0,6,2"});
    args.insert(args.end(), {"--color-area", "0,2,4,6"});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("257 colour areas: 179,61,41"), std::string::npos) << r.Out;
}

TEST(ExtractCommand, JsonCarriesTheSameValues) {
    const std::string dir = TestDir();
    // The quotes in the file name make the JSON writer escape them: the output must hold in
    // \"x\".png with its backslashes. Scene names no alpha, and the fourth channel is expected to
    // come back as 255.
    WriteImage(dir + "/in \"x\".png", MakeImage(8, 6, 4, Scene), FileFormat::Png);
    const RunResult r = RunTool({"extract", dir + "/in \"x\".png", "--json", "--white-mode", "1",
                                 "--black-mode", "1", "--color-area", "4,0,6,2", "--alpha", "process"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The parts are matched as exact text, so the spacing and the order of keys inside each object
    // count too.
    for (const char *part :
         {"in \\\"x\\\".png\"", "\"width\": 8", "\"height\": 6", "\"bytes_per_pixel\": 4",
          "\"rect\": [0, 0, 8, 6]", "\"mean\": {\"r\": 100, \"g\": 100, \"b\": 100, \"a\": 255}",
          "\"white\": {\"mode\": 1, \"r\": 240, \"g\": 230, \"b\": 220, \"a\": 255}",
          "\"black\": {\"mode\": 1, \"r\": 15, \"g\": 10, \"b\": 5, \"a\": 255}",
          "\"color_areas\": {\"count\": 1, \"r\": 180, \"g\": 60, \"b\": 40, \"a\": 255}"})
        EXPECT_NE(r.Out.find(part), std::string::npos) << "no " << part << " in\n" << r.Out;
}

}  // namespace
}  // namespace tool::test
