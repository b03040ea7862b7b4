// correct and layer-correct, end to end on small generated files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// A neutral scene (level v rising along the diagonal) seen through a
// low-contrast, colour-cast lens: each channel a different linear squeeze.
Rgba CastScene(int32_t x, int32_t y) {
    // For a 16x12 picture x + y ends at 26, so v covers 0..255 exactly. Red then spans 60..160,
    // green 40..160 and blue 90..170, and the fourth value rises to 240. Another picture size
    // would need other divisors.
    const int v = (x + y) * 255 / (15 + 11);
    return Rgba{static_cast<uint8_t>(60 + v * 100 / 255), static_cast<uint8_t>(40 + v * 120 / 255),
                static_cast<uint8_t>(90 + v * 80 / 255), static_cast<uint8_t>(x * 16)};
}

// The limits start inverted so that the first pixel sets both. A picture without pixels would
// leave Low at 255 above High at 0. The indices 0, 1 and 2 stand for red, green and blue.
struct Range {
    int Low[3] = {255, 255, 255};
    int High[3] = {0, 0, 0};
    int WorstCast = 0;  // largest difference between two channels of one pixel
};

// How far the pixel closest to a colour lies from it, in the worst channel.
int Nearest(const Image &image, Rgba colour) {
    // 255 is the largest distance two bytes can have, so it is also the result for a picture
    // without pixels.
    int best = 255;
    for (int32_t y = 0; y < image.Height; ++y) {
        for (int32_t x = 0; x < image.Width; ++x) {
            const Rgba p = PixelAt(image, x, y);
            // The inner maximum is the distance of one pixel, the outer minimum the best pixel so
            // far. For black, a pixel of 10,0,4 counts as 10.
            best = std::min(best, std::max({std::abs(p.R - colour.R), std::abs(p.G - colour.G),
                                            std::abs(p.B - colour.B)}));
        }
    }
    return best;
}

// Collects each channel's extremes independently, so Low and High may come from different pixels.
// The fourth byte is left out, which lets the alpha test use this on its pictures too.
Range Measure(const Image &image) {
    Range r;
    for (int32_t y = 0; y < image.Height; ++y) {
        for (int32_t x = 0; x < image.Width; ++x) {
            const Rgba p = PixelAt(image, x, y);
            const int c[3] = {p.R, p.G, p.B};
            for (int i = 0; i < 3; ++i) {
                r.Low[i] = std::min(r.Low[i], c[i]);
                r.High[i] = std::max(r.High[i], c[i]);
            }
            // The largest of the three pairwise differences; for 60,40,90 these are 20, 30 and 50,
            // so the pixel counts as 50.
            r.WorstCast =
                std::max({r.WorstCast, std::abs(c[0] - c[1]), std::abs(c[1] - c[2]), std::abs(c[0] - c[2])});
        }
    }
    return r;
}

TEST(CorrectCommand, StretchesALowContrastCastImageToTheFullRangeAndRemovesTheCast) {
    struct Case {
        const char *Name;
        FileFormat In;
        const char *OutName;
        int Tolerance;  // JPEG is lossy
    };
    const Case cases[] = {
        {"bmp to bmp", FileFormat::Bmp, "out.bmp", 3},
        {"png to png", FileFormat::Png, "out.png", 3},
        {"jpeg to png", FileFormat::Jpeg, "out.png", 12},
        {"png to jpeg", FileFormat::Png, "out.jpg", 12},
    };
    for (const Case &c : cases) {
        // c refers into the array, so the pointer difference is the case's index. Each case gets
        // its own directory because two of them write out.png and correct does not replace a file
        // without --force.
        const std::string dir = TestDir() + "/" + std::to_string(&c - cases);
        mkdir(dir.c_str(), 0777);
        const Image scene = MakeImage(16, 12, 3, CastScene);
        const Range before = Measure(scene);
        // Guards the test itself: the darkest pixel, 60,40,90, already differs by 50 between
        // channels, so there is a cast to remove. Without this check a neutral scene would pass
        // for a corrected one.
        ASSERT_GT(before.WorstCast, 40) << c.Name;
        // The input is named "in" without an extension, so its format has to be found from its
        // contents. The output's format follows from the extension in OutName.
        WriteImage(dir + "/in", scene, c.In);
        const RunResult r = RunTool({"correct", dir + "/in", dir + "/" + c.OutName});
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Out.find("-> 0,0,0"), std::string::npos) << c.Name << ": " << r.Out;
        EXPECT_NE(r.Out.find("-> 255,255,255"), std::string::npos) << c.Name << ": " << r.Out;
        const Image out = ReadImage(dir + "/" + c.OutName);
        // The measured points are pixels of the image, so they appear mapped onto their targets.
        EXPECT_LE(Nearest(out, Rgba{0, 0, 0}), c.Tolerance) << c.Name;
        EXPECT_LE(Nearest(out, Rgba{255, 255, 255}), c.Tolerance) << c.Name;
        // Nearest shows that black and white are reached by single pixels; the ranges show in
        // addition that each channel is stretched.
        const Range after = Measure(out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(after.Low[i], c.Tolerance) << c.Name << ", channel " << i;
            EXPECT_GE(after.High[i], 255 - c.Tolerance) << c.Name << ", channel " << i;
        }
        // Two channels of a pixel may each be off by the tolerance in opposite directions, hence
        // twice the value.
        EXPECT_LE(after.WorstCast, 2 * c.Tolerance) << c.Name;
    }
}

TEST(CorrectCommand, MeasuredPointsLandOnTheGivenTargets) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(16, 12, 3, CastScene), FileFormat::Bmp);
    // The targets differ in each channel, so a swap of red and blue on the way from the options to
    // the pixels would show, which neutral targets would hide.
    const RunResult r = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--white-target",
                                 "200,210,220", "--black-target", "30,20,10"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("-> 30,20,10"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("-> 200,210,220"), std::string::npos) << r.Out;
    const Image out = ReadImage(dir + "/out.bmp");
    // An exact match is asked for, since BMP stores the bytes unchanged and the measured points
    // are pixels of the picture.
    EXPECT_EQ(Nearest(out, Rgba{30, 20, 10}), 0);
    EXPECT_EQ(Nearest(out, Rgba{200, 210, 220}), 0);
}

TEST(CorrectCommand, GrayAreaComesOutNeutral) {
    const std::string dir = TestDir();
    const Image scene = MakeImage(16, 12, 3, CastScene);
    WriteImage(dir + "/in.bmp", scene, FileFormat::Bmp);
    // One pixel of the middle of the ramp, so that the area's mean is that pixel.
    const Rgba before = PixelAt(scene, 7, 6);
    // The pixel has v = 13 * 255 / 26 = 127 and the colour 109,99,129, so red and blue lie 20
    // apart. The check makes sure that the neutral result below is the work of the correction.
    ASSERT_GT(std::abs(before.R - before.B), 15);
    for (const char *curve : {"bezier", "lagrange", "orvel"}) {
        // The right and bottom edges are exclusive, so 7,6,8,7 covers just the pixel 7,6. --force
        // is needed because the three curves write the same file in turn.
        const RunResult r = RunTool({"correct", dir + "/in.bmp", dir + "/out.bmp", "--force", "--gray-area",
                                     "7,6,8,7", "--curve", curve});
        ASSERT_EQ(r.Exit, 0) << curve << ": " << r.Err;
        EXPECT_NE(r.Out.find("middle"), std::string::npos) << curve << ": " << r.Out;
        const Rgba p = PixelAt(ReadImage(dir + "/out.bmp"), 7, 6);
        // Up to two levels are allowed for rounding. The brightness is left open: only equality of
        // the channels is asked for.
        EXPECT_LE(std::abs(p.R - p.G), 2) << curve;
        EXPECT_LE(std::abs(p.G - p.B), 2) << curve;
    }
}

TEST(CorrectCommand, AreaOptionsConfineTheCorrection) {
    struct Case {
        const char *Name;
        std::vector<std::string> Options;
        // A plain function pointer, so the predicates have to be lambdas without captures.
        bool (*Inside)(int32_t x, int32_t y);
    };
    // Inside decides by pixel centres, at x + 0.5 and y + 0.5. The polygon is the triangle below
    // the line x/16 + y/12 = 1, and no pixel centre falls exactly on that line, so the choice
    // between < and <= does not matter. The areas at the int32 limits are 4294967295 wide, more
    // than int32_t holds, so a width computed in that type would overflow.
    const Case cases[] = {
        {"rectangle",
         {"--area", "2,3,9,8"},
         [](int32_t x, int32_t y) { return x >= 2 && x < 9 && y >= 3 && y < 8; }},
        {"ellipse",
         {"--area", "0,0,16,12", "--area-ellipse"},
         [](int32_t x, int32_t y) {
             // Centre 8,6 and radii 8 and 6 belong to the rectangle 0,0,16,12. No pixel centre
             // lies exactly on this ellipse either, so <= is not a delicate choice.
             const double dx = (x + 0.5 - 8) / 8, dy = (y + 0.5 - 6) / 6;
             return dx * dx + dy * dy <= 1.0;
         }},
        {"polygon",
         {"--area-polygon", "0,0,16,0,0,12"},
         [](int32_t x, int32_t y) { return (x + 0.5) / 16 + (y + 0.5) / 12 < 1.0; }},
        {"rectangle beyond the image on every side",
         {"--area", "-2147483648,-2147483648,2147483647,2147483647"},
         [](int32_t, int32_t) { return true; }},
        {"rows to the int32 limits",
         {"--area", "-2147483648,3,2147483647,8"},
         [](int32_t, int32_t y) { return y >= 3 && y < 8; }},
        {"polygon within a rectangle to the int32 limits",
         {"--area", "-2147483648,-2147483648,2147483647,2147483647", "--area-polygon", "0,0,16,0,0,12"},
         [](int32_t x, int32_t y) { return (x + 0.5) / 16 + (y + 0.5) / 12 < 1.0; }},
    };
    for (const Case &c : cases) {
        const std::string dir = TestDir();
        const Image scene = MakeImage(16, 12, 3, CastScene);
        WriteImage(dir + "/in.bmp", scene, FileFormat::Bmp);
        std::vector<std::string> args = {"correct", dir + "/in.bmp", dir + "/out.bmp", "--force"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        const Image out = ReadImage(dir + "/out.bmp");
        int changedInside = 0;
        for (int32_t y = 0; y < 12; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                const Rgba a = PixelAt(scene, x, y), b = PixelAt(out, x, y);
                const bool same = a.R == b.R && a.G == b.G && a.B == b.B;
                // Outside, a single changed pixel is an error. Inside, a pixel may keep its colour
                // by chance, so the changed ones are merely counted.
                if (c.Inside(x, y))
                    changedInside += same ? 0 : 1;
                else
                    EXPECT_TRUE(same) << c.Name << ": pixel " << x << "," << y << " outside the area changed";
            }
        }
        // Keeps a run that changed nothing from passing. The smallest area, the rectangle 2,3,9,8,
        // has 7 * 5 = 35 pixels, so more than 10 is well within reach.
        EXPECT_GT(changedInside, 10) << c.Name;
    }
}

TEST(CorrectCommand, KeepsTheAlphaChannelUnlessAskedToProcessIt) {
    const std::string dir = TestDir();
    const Image scene = MakeImage(16, 12, 4, CastScene);
    WriteImage(dir + "/in.png", scene, FileFormat::Png);
    ASSERT_EQ(RunTool({"correct", dir + "/in.png", dir + "/keep.png"}).Exit, 0);
    const Image kept = ReadImage(dir + "/keep.png");
    ASSERT_EQ(kept.Channels, 4);
    // The scene gave each column the alpha value x * 16, so the expected byte is known without
    // reading the input back.
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(PixelAt(kept, x, y).A, x * 16) << x << "," << y;
    // The colours still have to be corrected: red covered 60..160 before. This rules out that
    // alpha was kept because the run did nothing.
    const Range after = Measure(kept);
    EXPECT_LE(after.Low[0], 3);
    EXPECT_GE(after.High[0], 252);

    // The per-channel measurements keep a fourth byte's range; the pixel
    // measurement takes it into its points.
    ASSERT_EQ(
        RunTool({"correct", dir + "/in.png", dir + "/process.png", "--alpha", "process", "--points", "pixel"})
            .Exit,
        0);
    const Image processed = ReadImage(dir + "/process.png");
    // One changed byte is enough; the test does not fix what the processed alpha should be.
    bool alphaChanged = false;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) alphaChanged |= PixelAt(processed, x, y).A != x * 16;
    EXPECT_TRUE(alphaChanged);
}

TEST(CorrectCommand, GammaAndCurveOptionsReachTheLibrary) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(16, 12, 3, CastScene), FileFormat::Bmp);
    struct Case {
        const char *Name;
        std::vector<std::string> Options;
    };
    // The two colour-area cases share area and target and differ in the curve options, so a
    // difference between them must come from the curve.
    const Case cases[] = {
        {"plain", {}},
        {"gamma", {"--gamma", "1.8"}},
        {"colour area, bezier", {"--color-area", "6,6,8,7", "--mid-target", "200,120,60"}},
        {"colour area, circle",
         {"--color-area", "6,6,8,7", "--mid-target", "200,120,60", "--curve", "circle", "--curve-param",
          "0.9"}},
        {"no white point", {"--white-mode", "0"}},
    };
    std::vector<Image> results;
    for (const Case &c : cases) {
        const std::string out = dir + "/" + std::to_string(&c - cases) + ".bmp";
        std::vector<std::string> args = {"correct", dir + "/in.bmp", out};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        results.push_back(ReadImage(out));
    }
    // Compares each pair once, ten pairs for five cases. An option that was parsed but not passed
    // on would give the same picture as the case without it.
    for (size_t i = 0; i < results.size(); ++i)
        for (size_t j = i + 1; j < results.size(); ++j)
            EXPECT_GT(MaxDifference(results[i], results[j]), 0) << cases[i].Name << " vs " << cases[j].Name;
}

// Every reference area counts, however many are given: the 257th changes the
// colour point that 256 copies of another area give.
TEST(CorrectCommand, TakesMoreThan256ReferenceAreas) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.bmp", MakeImage(16, 12, 3, CastScene), FileFormat::Bmp);
    // The empty third argument is a placeholder for the output name, filled in before each run so
    // that the long list is built just once.
    std::vector<std::string> args = {"correct", dir + "/in.bmp", "", "--mid-target", "200,120,60"};
    for (int i = 0; i < 256; ++i) args.insert(args.end(), {"--color-area", "6,6,8,7"});
    args[2] = dir + "/256.bmp";
    const RunResult copies = RunTool(args);
    ASSERT_EQ(copies.Exit, 0) << copies.Err;
    // The added area lies further along the diagonal: its pixels have x + y from 20 to 26, those
    // of the repeated area 12 and 13, so a mean that includes it must move. A limit of 256 areas
    // would make the two outputs equal.
    args.insert(args.end(), {"--color-area", "12,8,16,12"});
    args[2] = dir + "/257.bmp";
    const RunResult more = RunTool(args);
    ASSERT_EQ(more.Exit, 0) << more.Err;
    EXPECT_GT(MaxDifference(ReadImage(dir + "/256.bmp"), ReadImage(dir + "/257.bmp")), 0);
}

// A picture large enough to be measured on a reduced copy: the correction
// built there is the one applied and the one saved as a preset, while
// --full-size measures every pixel (here ten single bright pixels decide the white point).
Rgba LargeRamp(int32_t x, int32_t y) {
    // The largest x + y of a 1200x900 picture is 2098, which adds 2098 * 160 / 2100 = 159 to 40.
    // The brightest pixel is therefore 199,179,159, a value a later test expects, and the darkest
    // 40,36,32.
    const int v = 40 + (x + y) * 160 / (1200 + 900);
    return Rgba{static_cast<uint8_t>(v), static_cast<uint8_t>(v * 9 / 10), static_cast<uint8_t>(v * 8 / 10)};
}

TEST(CorrectCommand, LargePicturesAreMeasuredOnAReducedCopyAndTheirPresetRepeatsIt) {
    const std::string dir = TestDir();
    Image scene = MakeImage(1200, 900, 3, LargeRamp);
    for (int32_t i = 0; i < 10; ++i) {
        // Three bytes a pixel, hence the factor 3. The ten glints run from column 100, row 100 to
        // column 910, row 730, so they stay inside the picture and apart from each other.
        uint8_t *glint = scene.Row(100 + i * 70) + (100 + i * 90) * 3;
        glint[0] = glint[1] = glint[2] = 250;
    }
    WriteImage(dir + "/in.png", scene, FileFormat::Png);
    const RunResult reduced = RunTool(
        {"correct", dir + "/in.png", dir + "/out.png", "--points", "pixel", "--save-preset", dir + "/p.hvp"});
    ASSERT_EQ(reduced.Exit, 0) << reduced.Err;
    // The ramp itself ends at 199, so a white point of 250 could come from nowhere but the glints.
    EXPECT_EQ(reduced.Out.find("white point 250,250,250"), std::string::npos) << reduced.Out;
    const RunResult repeated =
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/in.png", "--out-dir", dir + "/again"});
    ASSERT_EQ(repeated.Exit, 0) << repeated.Err;
    // The preset is applied to the full picture without a new measurement, so equality shows that
    // it holds the very correction used for out.png.
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/out.png"), ReadImage(dir + "/again/in.png")), 0);

    const RunResult full = RunTool({"correct", dir + "/in.png", dir + "/full.png", "--points", "pixel",
                                    "--full-size", "--white-mode", "1"});
    ASSERT_EQ(full.Exit, 0) << full.Err;
    // The counterpart of the check above: the same picture and the same --points value, but with
    // the glints found. It proves that they are in the file and that their absence before was the
    // effect of the measurement.
    EXPECT_NE(full.Out.find("white point 250,250,250"), std::string::npos) << full.Out;
}

// The default measurement reads every pixel, and single glints decide
// nothing there either; its preset repeats it.
TEST(CorrectCommand, DefaultMeasurementIgnoresSingleGlintsAndItsPresetRepeatsIt) {
    const std::string dir = TestDir();
    Image scene = MakeImage(1200, 900, 3, LargeRamp);
    for (int32_t i = 0; i < 10; ++i) {
        uint8_t *glint = scene.Row(100 + i * 70) + (100 + i * 90) * 3;
        glint[0] = glint[1] = glint[2] = 250;
    }
    WriteImage(dir + "/in.png", scene, FileFormat::Png);
    // With --clip 0 the expected white point is the ramp's brightest colour, so the result does
    // not depend on how large a share the default clips away.
    const RunResult r = RunTool(
        {"correct", dir + "/in.png", dir + "/out.png", "--clip", "0", "--save-preset", dir + "/p.hvp"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out.find("white point 250,250,250"), std::string::npos) << r.Out;
    // This is the ramp at its last pixel: 40 + 159 = 199, then 199 * 9 / 10 = 179 and 199 * 8 / 10
    // = 159.
    EXPECT_NE(r.Out.find("white point 199,179,159"), std::string::npos) << r.Out;
    const RunResult repeated =
        RunTool({"apply-preset", dir + "/p.hvp", dir + "/in.png", "--out-dir", dir + "/again"});
    ASSERT_EQ(repeated.Exit, 0) << repeated.Err;
    EXPECT_EQ(MaxDifference(ReadImage(dir + "/out.png"), ReadImage(dir + "/again/in.png")), 0);
}

TEST(CorrectCommand, PointOptionsAreChecked) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(16, 12, 3, CastScene), FileFormat::Png);
    // The first list spells out its type so that the loop can deduce the element type; the plain
    // lists after it take theirs from it.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"--points", "median"},
                                                {"--clip", "51"},
                                                {"--clip", "-1"},
                                                {"--clip", "1,2,3"},
                                                {"--clip", "nan"}}) {
        // --force excludes an existing output as the cause of a failure, so exit code 2 has to
        // come from the option.
        std::vector<std::string> args = {"correct", dir + "/in.png", dir + "/out.png", "--force"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(RunTool(args).Exit, 2) << bad[0] << " " << bad[1];
    }
    // The three methods write to the same file, so --force is needed from the second run on. The
    // pair 0.5,1 shows that two values are accepted where three were refused.
    for (const char *method : {"balanced", "channels", "pixel"})
        EXPECT_EQ(RunTool({"correct", dir + "/in.png", dir + "/out.png", "--force", "--points", method,
                           "--clip", "0.5,1"})
                      .Exit,
                  0)
            << method;
}

// Reference areas reaching the int32 limits measure what the picture holds of
// them, on the reduced copy as on the picture itself.
TEST(CorrectCommand, ReferenceAreasToTheInt32LimitsAreClippedToThePicture) {
    const std::string dir = TestDir();
    WriteImage(dir + "/in.png", MakeImage(1200, 900, 3, LargeRamp), FileFormat::Png);
    for (const bool fullSize : {false, true}) {
        // Cleared for each setting, so the comparison is between the two spellings of the area and
        // not between the reduced and the full measurement.
        std::vector<Image> results;
        // The first area spans 4294967295 in each direction, more than int32_t can hold, and the
        // second is exactly the picture. Clipping has to make them the same area, also when
        // coordinates are carried over to the reduced copy.
        for (const char *area : {"-2147483648,-2147483648,2147483647,2147483647", "0,0,1200,900"}) {
            std::vector<std::string> args = {
                "correct", dir + "/in.png", dir + "/out.png", "--force", "--white-area", area, "--black-area",
                area};
            if (fullSize) args.push_back("--full-size");
            const RunResult r = RunTool(args);
            ASSERT_EQ(r.Exit, 0) << fullSize << " " << area << ": " << r.Err;
            results.push_back(ReadImage(dir + "/out.png"));
        }
        EXPECT_EQ(MaxDifference(results[0], results[1]), 0) << fullSize;
    }
}

}  // namespace
}  // namespace tool::test
