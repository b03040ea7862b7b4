// Rectangles and geometry at the edges of int32: every call that takes a
// rectangle treats one that reaches beyond the image as its part inside the
// image, however far beyond it reaches, and very large images whose rows all
// start at Bits are measured in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/ImageStatistics.h"
#include "common/ImageGeometry.h"
#include "hardening/HardeningCalls.h"
#include "layers/SearchUnit.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "support/Regions.h"
#include "support/TestImages.h"

namespace tintora {
namespace {

using test::Bytes;
using test::Scene;

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// The values rectangles are made of: the int32 edges, the image's edges and
// the ones next to them.
std::vector<int32_t> EdgeValues(int32_t width, int32_t height) {
    return {kMin, kMin + 1, -1, 0, 1, width - 1, width, height - 1, height, kMax - 1, kMax};
}

// The part of a rectangle inside width x height, worked out in 64 bits;
// an empty part is (0, 0, 0, 0).
TRect Inside(const TRect &r, int32_t width, int32_t height) {
    const auto clamp = [](int64_t v, int64_t low, int64_t high) { return std::min(std::max(v, low), high); };
    const int64_t left = clamp(r.Left, 0, width);
    const int64_t top = clamp(r.Top, 0, height);
    const int64_t right = clamp(r.Right, 0, width);
    const int64_t bottom = clamp(r.Bottom, 0, height);
    if (right <= left || bottom <= top) return TRect{0, 0, 0, 0};
    return TRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                 static_cast<int32_t>(bottom)};
}

int64_t Pixels(const TRect &r) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) return 0;
    return (int64_t{r.Right} - r.Left) * (int64_t{r.Bottom} - r.Top);
}

std::string Show(const TRect &r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

TEST(ExtremeRectangles, ClippingKeepsEveryCoordinateInsideTheImage) {
    for (auto [width, height] : {std::pair{9, 7}, std::pair{1, 1}, std::pair{kMax, kMax}, std::pair{0, 5}}) {
        const std::vector<int32_t> values = EdgeValues(width, height);
        for (int32_t left : values)
            for (int32_t top : values)
                for (int32_t right : values)
                    for (int32_t bottom : values) {
                        const TRect r = ClipRect(left, top, right, bottom, width, height);
                        const TRect want = Inside(TRect{left, top, right, bottom}, width, height);
                        const std::string at = Show(TRect{left, top, right, bottom}) + " in " +
                                               std::to_string(width) + " x " + std::to_string(height);
                        ASSERT_TRUE(0 <= r.Left && r.Left <= r.Right && r.Right <= std::max(width, 0)) << at;
                        ASSERT_TRUE(0 <= r.Top && r.Top <= r.Bottom && r.Bottom <= std::max(height, 0)) << at;
                        ASSERT_EQ(Pixels(r), Pixels(want)) << at;
                        if (Pixels(want) != 0) {
                            ASSERT_EQ(Show(r), Show(want)) << at;
                        }
                    }
    }
    EXPECT_EQ(Show(ClipRect(kMin, kMin, kMax, kMax, kMax, kMax)), Show(TRect{0, 0, kMax, kMax}));
}

// Rectangles that reach beyond the scene's 24 x 16 picture (and the 20 x 12
// one repetitions work on) by as much as int32 allows.
std::vector<TRect> ExtremeRects() {
    return {
        {kMax - 1, 0, kMax, 1},   {kMax - 1, kMax - 1, kMax, kMax},
        {kMin, kMin, kMax, kMax}, {kMin, 0, kMin + 1, 1},
        {-1, -1, 0, 0},           {kMax, 0, kMin, 16},
        {24, 0, kMax, 16},        {0, 16, 24, kMax},
        {1, 1, kMax, kMax},       {kMin + 1, -1, 5, kMax - 1},
        {19, 11, kMax, kMax},     {-1, kMin, 24, 3},
        {21, 2, kMax - 1, 14},    {kMin, kMax - 1, kMax, kMax},
        {3, kMin + 1, kMax, 10},  {kMax, kMax, kMax, kMax},
        {kMin, kMin, kMin, kMin}, {0, 0, kMax, 1},
    };
}

// What a call produced: its status, both destinations and every object.
struct Result {
    int32_t Status;
    Bytes Dest;
    Bytes OtherDest;
    test::ObjectBlocks Objects;
    bool operator==(const Result &) const = default;
};

Result RunCall(Scene &scene, const test::ImageCall &call) {
    std::fill(scene.Dest.begin(), scene.Dest.end(), uint8_t{0xEE});
    std::fill(scene.OtherDest.begin(), scene.OtherDest.end(), uint8_t{0xEE});
    const int32_t status = call.Run(scene, nullptr);
    return Result{status, scene.Dest, scene.OtherDest, test::RepeatObjects()};
}

class ExtremeInput : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetLibraryState();
        platform::FailAllocationAt(0);
    }
    void TearDown() override { test::ResetLibraryState(); }

    // Every operation, preview and repetition with the rectangle put in
    // place by set gives what it gives with the rectangle's part inside the
    // scene's picture. The repetitions work on the smaller picture, to which
    // that part is clipped again as the rectangle itself is.
    template <typename Set>
    void ExpectClipped(Set set) {
        for (const TRect &r : ExtremeRects()) {
            Scene scene;
            test::FillEveryKind(scene);
            for (const test::ImageCall &call : test::ImageCalls()) {
                SCOPED_TRACE(call.Name + " with " + Show(r));
                set(scene, Inside(r, scene.Image.Width, scene.Image.Height));
                const Result clipped = RunCall(scene, call);
                set(scene, r);
                EXPECT_TRUE(RunCall(scene, call) == clipped);
            }
        }
    }
};

TEST_F(ExtremeInput, AreaRectangles) {
    for (bool withRegion : {false, true}) {
        SCOPED_TRACE(withRegion ? "with a region" : "without a region");
        ExpectClipped([withRegion](Scene &scene, const TRect &r) {
            scene.Area =
                TClipArea{r.Left, r.Top, r.Right, r.Bottom, withRegion ? scene.AreaRegion.Handle() : nullptr};
        });
    }
}

TEST_F(ExtremeInput, SampleRectangles) {
    ExpectClipped([](Scene &scene, const TRect &r) {
        scene.Samples[0].Left = r.Left;
        scene.Samples[0].Top = r.Top;
        scene.Samples[0].Right = r.Right;
        scene.Samples[0].Bottom = r.Bottom;
    });
}

TEST_F(ExtremeInput, ReferenceAreaRectangles) {
    for (int32_t kind : {2, 3}) {
        SCOPED_TRACE("area kind " + std::to_string(kind));
        ExpectClipped([kind](Scene &scene, const TRect &r) {
            scene.Gray = TReferenceArea{r.Left, r.Top, r.Right, r.Bottom, 0, kind, 0};
        });
    }
}

TEST_F(ExtremeInput, MeasuredRectangles) {
    Scene scene;
    for (const TRect &r : ExtremeRects()) {
        SCOPED_TRACE(Show(r));
        const TRect inside = Inside(r, 24, 16);
        const auto mean = [&](const TRect &rect) {
            TAreaColorParams p{36, scene.Image.Info(), &rect, {}};
            EXPECT_EQ(TTRExtractImageColor(&p), TTR_OK);
            return test::Show(p.Result);
        };
        EXPECT_EQ(mean(r), mean(inside));
        const auto areas = [&](const TRect &rect) {
            const TReferenceArea a{rect.Left, rect.Top, rect.Right, rect.Bottom, 0, 3, 0};
            TAreasColorParams p{40, scene.Image.Info(), &a, 1, {}};
            EXPECT_EQ(TTRExtractImageRegionsColor(&p), TTR_OK);
            return test::Show(p.Result);
        };
        EXPECT_EQ(areas(r), areas(inside));
        for (int32_t mode = 1; mode <= 4; ++mode)
            for (int32_t white : {0, 1}) {
                const auto pick = [&](const TRect &rect) {
                    TReferencePixelParams p{44, scene.Image.Info(), &rect, mode, white, {}};
                    EXPECT_EQ(TTRDoImageOperation(ioReferencePixel, &p, nullptr), TTR_OK);
                    return test::Show(p.Result);
                };
                EXPECT_EQ(pick(r), pick(inside)) << "mode " << mode << (white != 0 ? " white" : " black");
            }
    }
}

// 65536 x 65537 pixels of one colour, every row at Bits: more than 2^32
// pixels held in one row of memory.
struct HugeImage {
    test::TestImage Image{65536, 65537, 3, 2};
    explicit HugeImage(TPixelBytes colour) {
        for (int32_t x = 0; x < Image.Width; ++x) Image.Set(x, 0, colour);
    }
};

TEST_F(ExtremeInput, HistogramsOfMoreThanTwoToTheThirtyOnePixels) {
    const TPixelBytes colour{{200, 120, 40, 0}};
    HugeImage huge(colour);
    const TImageInfo info = huge.Image.Info();
    TChannelHistograms hist;
    ChannelHistograms(info, nullptr, hist, true);
    EXPECT_EQ(hist[0][200], int64_t{65536} * 65537);
    EXPECT_EQ(hist[2][40], int64_t{65536} * 65537);

    TAreaColorParams mean{36, info, nullptr, {}};
    ASSERT_EQ(TTRExtractImageColor(&mean), TTR_OK);
    EXPECT_EQ(test::Show(mean.Result), "200,120,40");
    const TReferenceArea whole{kMin, kMin, kMax, kMax, 0, 3, 0};
    TAreasColorParams areas{40, info, &whole, 1, {}};
    ASSERT_EQ(TTRExtractImageRegionsColor(&areas), TTR_OK);
    EXPECT_EQ(test::Show(areas.Result), "200,120,40");
    TReferencePixelParams pick{44, info, nullptr, 3, 1, {}};
    ASSERT_EQ(TTRDoImageOperation(ioReferencePixel, &pick, nullptr), TTR_OK);
    EXPECT_EQ(test::Show(pick.Result), "200,120,40");
}

// Rows that all start at Bits are counted as the same rows stored one after
// another would be, dominant channel order included; such rows are read
// from their start, without the rectangle's Left offset.
TEST_F(ExtremeInput, RowsAtBitsCountAsStoredRows) {
    std::mt19937 rng(11);
    for (int32_t bpp : {3, 4}) {
        test::TestImage alike(13, 5, bpp, 2);
        alike.FillRandom(rng);
        test::TestImage stored(13, 5, bpp, 1);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 13; ++x) stored.Set(x, y, alike.Get(x, 0));
        const TImageInfo ai = alike.Info(), si = stored.Info();
        for (const TRect &r : {TRect{0, 0, 13, 5}, TRect{2, 1, 11, 4}, TRect{5, 4, 6, 5}}) {
            SCOPED_TRACE(std::to_string(bpp) + ": " + Show(r));
            const TRect shifted{0, r.Top, r.Right - r.Left, r.Bottom};
            TChannelHistograms a, b;
            ChannelHistograms(ai, &r, a, true);
            ChannelHistograms(si, &shifted, b, true);
            EXPECT_EQ(a, b);
            // Without clearing, the counts add to what is there.
            ChannelHistograms(ai, &r, a, false);
            ChannelHistograms(si, &shifted, b, false);
            EXPECT_EQ(a, b);
            TSampleStats sa, sb;
            SampleStatistics(ai, TSampleArea{r.Left, r.Top, r.Right, r.Bottom, nullptr, ai, 0}, sa);
            SampleStatistics(si, TSampleArea{0, r.Top, shifted.Right, r.Bottom, nullptr, si, 0}, sb);
            EXPECT_EQ(std::vector<float>({sa.MinRG, sa.MaxRG, sa.MinBG, sa.MaxBG}),
                      std::vector<float>({sb.MinRG, sb.MaxRG, sb.MinBG, sb.MaxBG}));
            EXPECT_EQ(sa.MinMax, sb.MinMax);
            EXPECT_EQ(sa.MaxMax, sb.MaxMax);
        }
    }
}

// The JPEG filter's samples: the first holds 2^31 - 65536 pixels, the second
// a region over a rectangle of 65536 x (2^31 - 1). The split is refused once
// the count passes 2^31 - 1, within the second sample's first row.
TEST_F(ExtremeInput, SampleSplitStopsOnceTheCountIsTooLarge) {
    test::TestImage first(65536, 32767, 3, 2);
    test::TestImage second(65536, kMax, 3, 2);
    const test::Region region = test::Region::Rect(0, 0, 65536, 2);
    const TSampleArea samples[2] = {{0, 0, kMax, kMax, nullptr, first.Info(), 10},
                                    {0, 0, kMax, kMax, region.Handle(), second.Info(), 10}};
    TSampleArea *pixels = nullptr;
    int32_t count = 0;
    EXPECT_FALSE(SplitSamples(samples, 2, pixels, count));
    EXPECT_EQ(pixels, nullptr);

    test::TestImage image(9, 7, 3, 0);
    Bytes dest(image.Bytes.size(), 0xEE);
    TLayerOperationParams p{48, image.Info(), dest.data(), samples, 2, nullptr, {}};
    p.Value.Passes = 1;
    const long live = platform::LiveBlocks();
    EXPECT_EQ(TTRDoImageOperation(ioLayerJpegFilter, &p, nullptr), 2);
    EXPECT_EQ(platform::LiveBlocks(), live);
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(ioLayerJpegFilter), 0);
}

}  // namespace
}  // namespace tintora
