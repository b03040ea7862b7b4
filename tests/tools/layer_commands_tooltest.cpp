// colorize, fill, fill-outside, jpeg-filter and layer-correct end to end: the
// layer follows the samples' colours, and a saved preset repeats the result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "ToolRunner.h"

namespace tool::test {
namespace {

constexpr Rgba kRed{200, 40, 40};
constexpr Rgba kBlue{40, 60, 200};
constexpr Rgba kGray{128, 128, 128};

// Red on the left half, blue on the right.
Rgba Halves(int32_t x, int32_t) {
    return x < 6 ? kRed : kBlue;
}
// Gray with isolated red specks where x + y is a multiple of 5 on even rows.
Rgba Specks(int32_t x, int32_t y) {
    return (y % 2 == 0 && (x + y) % 5 == 0) ? kRed : kGray;
}
// Low-contrast reds on the left, blue on the right.
Rgba DullReds(int32_t x, int32_t y) {
    return x < 6 ? Rgba{static_cast<uint8_t>(120 + x * 5 + y), static_cast<uint8_t>(30 + y),
                        static_cast<uint8_t>(25 + y)}
                 : kBlue;
}

bool Same(Rgba a, Rgba b) {
    return a.R == b.R && a.G == b.G && a.B == b.B;
}

struct Case {
    const char *Name;
    Rgba (*Scene)(int32_t, int32_t);
    std::vector<std::string> Args;           // after IN OUT
    bool (*Changed)(int32_t x, int32_t y);   // which pixels the operation must change
    bool (*Check)(Rgba before, Rgba after);  // what a changed pixel must look like
};

const Case kCases[] = {
    {"fill",
     Halves,
     {"fill", "--sample", "0,0,2,2", "--color", "0,255,0"},
     [](int32_t x, int32_t) { return x < 6; },
     [](Rgba, Rgba a) {
         return Same(a, Rgba{0, 255, 0});
     }},
    {"fill inside an area",
     Halves,
     {"fill", "--sample", "0,0,2,2", "--color", "0,255,0", "--area", "0,0,3,8"},
     [](int32_t x, int32_t) { return x < 3; },
     [](Rgba, Rgba a) {
         return Same(a, Rgba{0, 255, 0});
     }},
    {"fill-outside",
     Halves,
     {"fill-outside", "--sample", "1,1,3,3", "--color", "#ffff00"},
     [](int32_t x, int32_t) { return x >= 6; },
     [](Rgba, Rgba a) {
         return Same(a, Rgba{255, 255, 0});
     }},
    {"colorize",
     Halves,
     {"colorize", "--sample", "0,0,2,2", "--color", "0,0,255"},
     [](int32_t x, int32_t) { return x < 6; },
     // The tint keeps the brightest channel's level, truncated.
     [](Rgba b, Rgba a) {
         const int kept = std::max({a.R, a.G, a.B}), was = std::max({b.R, b.G, b.B});
         return a.R == 0 && a.G == 0 && a.B == kept && kept <= was && kept >= was - 1;
     }},
    {"jpeg-filter",
     Specks,
     {"jpeg-filter", "--sample", "0,0,1,1", "--passes", "2"},
     [](int32_t x, int32_t y) { return y % 2 == 0 && (x + y) % 5 == 0; },
     [](Rgba, Rgba a) {
         return Same(a, Rgba{200, 200, 200});
     }},
    {"layer-correct",
     DullReds,
     {"layer-correct", "--sample", "0,0,6,8:20"},
     [](int32_t x, int32_t) { return x < 6; },
     [](Rgba, Rgba) { return true; }},
};

TEST(LayerCommands, ChangeOnlyThePixelsColouredLikeTheSamples) {
    for (const Case &c : kCases) {
        const std::string dir = TestDir();
        const Image scene = MakeImage(12, 8, 3, c.Scene);
        WriteImage(dir + "/in.bmp", scene, FileFormat::Bmp);
        std::vector<std::string> args = {c.Args[0], dir + "/in.bmp", dir + "/out.bmp", "--force"};
        args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.Exit, 0) << c.Name << ": " << r.Err;
        const Image out = ReadImage(dir + "/out.bmp");
        int changed = 0;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 12; ++x) {
                const Rgba b = PixelAt(scene, x, y), a = PixelAt(out, x, y);
                if (c.Changed(x, y)) {
                    changed += Same(a, b) ? 0 : 1;
                    EXPECT_TRUE(c.Check(b, a)) << c.Name << ": pixel " << x << "," << y;
                } else {
                    EXPECT_TRUE(Same(a, b))
                        << c.Name << ": pixel " << x << "," << y << " outside the layer changed";
                }
            }
        }
        EXPECT_GT(changed, 0) << c.Name;
    }
}

TEST(LayerCommands, SavedPresetsRepeatTheOperation) {
    for (const Case &c : kCases) {
        const std::string dir = TestDir() + "/" + std::to_string(&c - kCases);
        mkdir(dir.c_str(), 0777);
        WriteImage(dir + "/in.bmp", MakeImage(12, 8, 3, c.Scene), FileFormat::Bmp);
        std::vector<std::string> args = {c.Args[0], dir + "/in.bmp", dir + "/direct.bmp", "--save-preset",
                                         dir + "/p.hvp"};
        args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
        const RunResult made = RunTool(args);
        ASSERT_EQ(made.Exit, 0) << c.Name << ": " << made.Err;
        // The preset carries no area: a confined operation is repeated on the whole image.
        if (std::find(c.Args.begin(), c.Args.end(), "--area") != c.Args.end()) continue;
        const RunResult applied =
            RunTool({"apply-preset", dir + "/p.hvp", dir + "/in.bmp", "--out-dir", dir + "/o"});
        ASSERT_EQ(applied.Exit, 0) << c.Name << ": " << applied.Err;
        EXPECT_EQ(MaxDifference(ReadImage(dir + "/o/in.bmp"), ReadImage(dir + "/direct.bmp")), 0) << c.Name;
    }
}

}  // namespace
}  // namespace tool::test
