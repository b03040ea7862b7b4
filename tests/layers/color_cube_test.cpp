/*
 * Checks that the colour cube, and the searches that may use it, give exactly what testing the
 * ranges one by one gives. Direct states the range rule in its plainest form and judges single
 * colours, while SearchLayerReference judges whole layers. RandomRange and SamplePixelRanges
 * supply the ranges from generators with fixed seeds, so a failure repeats. Some tests compare
 * platform block counts before and after a search, so their layers must be released before the
 * last comparison, and a fault that is switched on must be switched off again.
 */
#include "layers/ColorCube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "layers/RatioTable.h"
#include "layers/SearchUnit.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "support/CpuPaths.h"
#include "support/Regions.h"
#include "support/TestImages.h"

namespace tintora {
namespace {

using test::TestImage;

// The expected answer for one colour: both ratios and the largest byte must lie within one and the
// same range, bounds included. Byte 1 is the second index of both ratios, so swapping b0 and b2
// swaps the two ratios and leaves the maximum alone.
bool Direct(const std::vector<TColorRange> &ranges, uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint16_t rg = RatioTable[b2][b1], bg = RatioTable[b0][b1];
    const uint8_t max = std::max({b0, b1, b2});
    for (const auto &r : ranges)
        if (r.LowRG <= rg && rg <= r.HighRG && r.LowBG <= bg && bg <= r.HighBG && r.LowMax <= max &&
            max <= r.HighMax)
            return true;
    return false;
}

// A range as a sample of a few pixels would give, or an odd one as a block
// or file may carry.
TColorRange RandomRange(std::mt19937 &rng) {
    // Gives 0 to n - 1, so an upper bound that has to reach 65535 is written as u(65535) + 1.
    auto u = [&](int n) { return static_cast<uint16_t>(rng() % static_cast<unsigned>(n)); };
    switch (rng() % 6) {
        case 0: {  // a single sample pixel widened by a tolerance
            TestImage img(1, 1);
            img.Set(0, 0,
                    TPixelBytes{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                 static_cast<uint8_t>(rng()), 0}});
            TSampleArea s{0, 0, 1, 1, nullptr, img.Info(), static_cast<int32_t>(rng() % 40)};
            TSampleStats stats;
            SampleStatistics(s.Image, s, stats);
            TColorRange r;
            WidenRange(stats, s.Tolerance, r);
            return r;
        }
        // The upper bounds are at most 29 above the lower ones for the ratios and 19 for the
        // maximum. With m at 250 the maximum's upper bound can be 269, which no byte reaches.
        case 1: {  // narrow
            const uint16_t rg = u(400), bg = u(400), m = u(256);
            return TColorRange{rg, static_cast<uint16_t>(rg + u(30)), bg, static_cast<uint16_t>(bg + u(30)),
                               m,  static_cast<uint16_t>(m + u(20))};
        }
        // HighMax runs from 200 to 399 and HighRG up to 65535, so a cube that indexes by a bound
        // without limiting it first would show up here.
        case 2:  // wide, bounds past what a pixel can reach
            return TColorRange{u(200), static_cast<uint16_t>(u(65535) + 1),
                               u(200), static_cast<uint16_t>(25000 + u(500)),
                               u(50),  static_cast<uint16_t>(200 + u(200))};
        // Low and high are drawn independently, so on each axis about half of the ranges are
        // inverted. One inverted axis is enough to make the whole range match nothing.
        case 3:  // low above high somewhere: matches nothing there
            return TColorRange{u(25500), u(25500), u(25500), u(25500), u(300), u(300)};
        case 4:  // the range of a 16-bit or empty sample
            return TColorRange{0, 0, 0, 0, 0, 0};
        default:  // anything
            return TColorRange{u(26000), u(26000), u(26000), u(26000), u(260), u(260)};
    }
}

TEST(ColorCube, LevelBoundsMatchTheRatioTable) {
    // For each green value, level moves forward only while v rises. Each level it has passed had a
    // ratio below some earlier v, hence below the present one, so level is the first that reaches
    // v without a new scan from 0.
    for (int g = 0; g < 256; ++g) {
        int level = 0;
        for (int32_t v = 0; v <= 25502; ++v) {
            while (level < 256 && RatioTable[level][g] < v) ++level;
            ASSERT_EQ(FirstLevelAtLeast(v, g), level) << "ratio " << v << " green " << g;
        }
        // 65536 is one more than a 16-bit ratio can hold, so no level reaches it and the answer is
        // 256, one past the last level.
        ASSERT_EQ(FirstLevelAtLeast(65536, g), 256) << g;
    }
}

// The ranges of single sample pixels taken as they are, as the JPEG filter
// makes them: narrow in Max, a whole unit wide in both ratios.
std::vector<TColorRange> SamplePixelRanges(std::mt19937 &rng, int count) {
    std::vector<TColorRange> ranges;
    for (int i = 0; i < count; ++i) {
        TestImage img(1, 1);
        img.Set(0, 0,
                TPixelBytes{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                             static_cast<uint8_t>(rng()), 0}});
        // The tolerance is 0, unlike the sample case of RandomRange, so nothing beyond the pixel's
        // own statistics widens the range.
        TSampleArea s{0, 0, 1, 1, nullptr, img.Info(), 0};
        TSampleStats stats;
        SampleStatistics(s.Image, s, stats);
        TColorRange r;
        WidenRange(stats, s.Tolerance, r);
        ranges.push_back(r);
    }
    return ranges;
}

TEST(ColorCube, ColoursAsTheRangesSay) {
    std::mt19937 rng(11);
    std::mt19937 pixels(12);
    // The fixed sets cover the edges: only black has a maximum of 0, the full range takes every
    // colour, and a LowMax of 256 can never match because a byte ends at 255. The braces evaluate
    // their calls from left to right, so each random set is the same on every run, and the shared
    // generators make neighbouring sets differ.
    const std::vector<std::vector<TColorRange>> sets = {
        {{0, 0, 0, 0, 0, 0}},
        {{135, 275, 45, 165, 108, 133}},
        {{0, 65535, 0, 65535, 0, 65535}},
        {{0, 65535, 0, 65535, 255, 255}, {100, 100, 100, 100, 0, 255}},
        {{50, 50, 0, 25500, 256, 300}, {25500, 25500, 0, 0, 0, 255}},
        {RandomRange(rng), RandomRange(rng), RandomRange(rng), RandomRange(rng), RandomRange(rng)},
        {RandomRange(rng), RandomRange(rng), RandomRange(rng), RandomRange(rng), RandomRange(rng)},
        SamplePixelRanges(pixels, 24),
        SamplePixelRanges(pixels, 24),
    };
    // Each set checks every colour of a quarter of the green planes, the
    // quarter moving from set to set, and the planes at both ends always.
    for (size_t s = 0; s < sets.size(); ++s) {
        TColorCube cube;
        ASSERT_TRUE(cube.Build(sets[s].data(), static_cast<int32_t>(sets[s].size())));
        long mismatches = 0;
        for (int g = 0; g < 256; ++g) {
            // Set 1 checks planes 3, 7, 11 and so on up to 255, since g + 1 must divide by 4, and
            // planes 0 and 1 besides. Four sets in a row cover all 256 planes between them.
            if ((g + static_cast<int>(s)) % 4 != 0 && g > 1 && g < 255) continue;
            for (int r = 0; r < 256; ++r)
                for (int b = 0; b < 256; ++b) {
                    const bool want = Direct(sets[s], static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                             static_cast<uint8_t>(r));
                    // The counter moves only when the answers differ, because the comparison comes
                    // first. Three colours are reported and the rest merely counted, which keeps a
                    // broken cube from printing millions of lines.
                    if (cube.Contains(static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                      static_cast<uint8_t>(r)) != want &&
                        ++mismatches <= 3)
                        ADD_FAILURE() << "set " << s << " colour (" << b << ", " << g << ", " << r
                                      << ") wants " << want;
                }
        }
        EXPECT_EQ(mismatches, 0) << "set " << s;
    }
}

// Copies whole rows with their padding, so a comparison of two layers also catches stray bits past
// the width.
std::vector<uint8_t> LayerBytes(const TLayerBitmap &layer) {
    return std::vector<uint8_t>(layer.Bits, layer.Bits + static_cast<size_t>(layer.RowBytes) * layer.Height);
}

// Random images, areas, regions and ranges: every method gives the
// reference's layer.
// On every kernel path: the vector search takes the whole blocks of eight
// pixels of rows without a region.
class ColorCubeOnEachPath : public OnEachCpuPath {};

TEST_P(ColorCubeOnEachPath, SearchMatchesTheReference) {
    std::mt19937 rng(5);
    const long live = platform::LiveBlocks();
    const int32_t counts[] = {1, 2, 3, 7, 40, 300, 2500, 10000};
    // 48 rounds pass through the eight counts six times, each time with a new image size, pixel
    // format, orientation and area.
    for (int round = 0; round < 48; ++round) {
        const int32_t count = counts[round % 8];
        const int32_t w = 1 + static_cast<int32_t>(rng() % 61), h = 1 + static_cast<int32_t>(rng() % 23);
        const int32_t bpp = 3 + static_cast<int32_t>(rng() % 2);
        const int32_t orientation = static_cast<int32_t>(rng() % 3);
        // Rows are rounded up to four bytes and then get 0, 4 or 8 spare ones. A width of 5 at 3
        // bytes per pixel gives 15, rounded to 16, so the stride is 16, 20 or 24.
        const int32_t stride = (w * bpp + 3) / 4 * 4 + 4 * static_cast<int32_t>(rng() % 3);
        TestImage img(w, h, bpp, orientation, stride);
        img.FillRandom(rng);
        // Colours near the sampled ones too, not only noise.
        TestImage samples(8, 8);
        samples.FillRandom(rng);
        // Plants colours from the sample image, so that ranges made from the same samples below
        // have pixels to find.
        for (int i = 0; i < w * h / 3; ++i) {
            const TPixelBytes p =
                samples.Get(static_cast<int32_t>(rng() % 8), static_cast<int32_t>(rng() % 8));
            img.Set(static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h), p);
        }
        std::vector<TColorRange> ranges;
        for (int32_t i = 0; i < count; ++i) {
            if (rng() % 2 == 0) {
                ranges.push_back(RandomRange(rng));
                continue;
            }
            TSampleArea s{static_cast<int32_t>(rng() % 8),
                          static_cast<int32_t>(rng() % 8),
                          0,
                          0,
                          nullptr,
                          samples.Info(),
                          static_cast<int32_t>(rng() % 30)};
            // Right and Bottom depend on the drawn Left and Top, so they are filled in afterwards.
            // With Left at 7, Right can be 9, one past the sample image, so areas over its edge
            // occur too.
            s.Right = s.Left + 1 + static_cast<int32_t>(rng() % 2);
            s.Bottom = s.Top + 1;
            TSampleStats stats;
            SampleStatistics(s.Image, s, stats);
            TColorRange r;
            WidenRange(stats, s.Tolerance, r);
            ranges.push_back(r);
        }
#if !defined(_WIN32)
#if !defined(_WIN32)
        // Leaves out one pixel in five of each row, in row 0 those at x = 0, 5, 10 and so on, so
        // the region has holes throughout and not just a border.
        const auto region =
            test::Region::Predicate([](int32_t x, int32_t y) { return (x * 7 + y * 3) % 5 != 0; });
#else
        const auto region = test::Region::Rect(2, 1, w - 3, h);
#endif
#else
        const auto region = test::Region::Rect(1, 1, w - 1, h - 1);
#endif
        // For a width of 10, Left lies between -2 and 7 and Right between 0 and 13. Areas that
        // stick out on either side, and empty ones with Right at or below Left, are therefore part
        // of the test.
        TClipArea area{static_cast<int32_t>(rng() % w) - 2, static_cast<int32_t>(rng() % h) - 2,
                       static_cast<int32_t>(rng() % (w + 4)), static_cast<int32_t>(rng() % (h + 4)),
                       rng() % 2 == 0 ? region.Handle() : nullptr};
        // A null area drops the region as well, since the region travels inside the area.
        const TClipArea *areaArg = rng() % 4 == 0 ? nullptr : &area;

        TLayerBitmap expected;
        ASSERT_EQ(SearchLayerReference(img.Info(), areaArg, ranges.data(), nullptr, expected, count),
                  Status::Ok);
        for (SearchMethod method : {SearchMethod::Automatic, SearchMethod::Direct, SearchMethod::Cube}) {
            TLayerBitmap layer;
            ASSERT_EQ(SearchLayerUsing(method, img.Info(), areaArg, ranges.data(), nullptr, layer, count),
                      Status::Ok);
            EXPECT_EQ(LayerBytes(layer), LayerBytes(expected))
                << "round " << round << " method " << static_cast<int>(method) << " count " << count << " "
                << w << "x" << h << " bpp " << bpp << " orientation " << orientation;
            FreeLayer(layer);
        }
        FreeLayer(expected);
    }
    // Holds only because each round frees the expected layer and all three results, so any block
    // left over belongs to a search.
    EXPECT_EQ(platform::LiveBlocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Paths, ColorCubeOnEachPath, kEveryCpuPath, CpuPathParamName);

// More ranges than the cube prepares at once: the parts combine exactly.
TEST(ColorCube, ManyRangesInParts) {
    std::mt19937 rng(21);
    TestImage img(37, 19, 4, 1);
    img.FillRandom(rng);
    std::vector<TColorRange> ranges;
    for (int i = 0; i < 70000; ++i) ranges.push_back(RandomRange(rng));
    // Ranges that match a few pixels only at the end, in the last part.
    for (int i = 0; i < 5; ++i) {
        const TPixelBytes p = img.Get(static_cast<int32_t>(rng() % 37), static_cast<int32_t>(rng() % 19));
        // Uses the same table indexes as Direct. With low equal to high on all three axes the
        // range takes just the colours that share this pixel's ratios and maximum, so losing the
        // last part would clear pixels that should be set.
        const uint16_t rg = RatioTable[p.Bytes[2]][p.Bytes[1]], bg = RatioTable[p.Bytes[0]][p.Bytes[1]];
        const uint8_t m = std::max({p.Bytes[0], p.Bytes[1], p.Bytes[2]});
        ranges.push_back(TColorRange{rg, rg, bg, bg, m, m});
    }
    // Leaves at most three values of the maximum in a range: 40 to 200 becomes 40 to 42. Inverted
    // ranges and the five exact ones are not changed.
    for (auto &r : ranges)  // keep most ranges narrow so the layer is not simply full
        if (r.HighMax > r.LowMax + 2) r.HighMax = static_cast<uint16_t>(r.LowMax + 2);
    const int32_t count = static_cast<int32_t>(ranges.size());
    TLayerBitmap expected, layer;
    ASSERT_EQ(SearchLayerReference(img.Info(), nullptr, ranges.data(), nullptr, expected, count), Status::Ok);
    ASSERT_EQ(SearchLayerUsing(SearchMethod::Cube, img.Info(), nullptr, ranges.data(), nullptr, layer, count),
              Status::Ok);
    EXPECT_EQ(LayerBytes(layer), LayerBytes(expected));
    FreeLayer(layer);
    FreeLayer(expected);
}

// The cube is a speed-up: without its block the search tests the ranges
// directly, and it never takes part in the allocation sequence tests use.
TEST(ColorCube, MissingBlockFallsBackToTheDirectTest) {
    const long live = platform::LiveBlocks();
    std::mt19937 rng(3);
    TestImage img(40, 30);
    img.FillRandom(rng);
    std::vector<TColorRange> ranges;
    for (int i = 0; i < 50; ++i) ranges.push_back(RandomRange(rng));
    TLayerBitmap expected;
    ASSERT_EQ(SearchLayerReference(img.Info(), nullptr, ranges.data(), nullptr, expected, 50), Status::Ok);

    // The first pass lets the cube have its block and the second denies it; both must give the
    // same layer and the same counted allocations.
    for (bool fail : {false, true}) {
        platform::FailSpareAllocations(fail);
        const long before = platform::AllocationCount();
        TLayerBitmap layer;
        EXPECT_EQ(
            SearchLayerUsing(SearchMethod::Cube, img.Info(), nullptr, ranges.data(), nullptr, layer, 50),
            Status::Ok);
        // Switched off before the checks, so the setting does not reach the code that follows.
        platform::FailSpareAllocations(false);
        EXPECT_EQ(platform::AllocationCount() - before, 1) << "only the layer counts, fail " << fail;
        EXPECT_EQ(LayerBytes(layer), LayerBytes(expected)) << "fail " << fail;
        FreeLayer(layer);
        // The one extra block is the expected layer, which stays allocated until the end of the
        // test.
        EXPECT_EQ(platform::LiveBlocks(), live + 1) << "fail " << fail;
    }

    // Counting starts at the next counted allocation. If the cube's block were counted, it would
    // take this failure and the search would fall back and return Ok instead of NoMemory.
    platform::FailAllocationAt(1);
    TLayerBitmap layer;
    EXPECT_EQ(SearchLayerUsing(SearchMethod::Cube, img.Info(), nullptr, ranges.data(), nullptr, layer, 50),
              Status::NoMemory)
        << "the first counted allocation is still the layer";
    platform::FailAllocationAt(0);
    FreeLayer(expected);
    EXPECT_EQ(platform::LiveBlocks(), live);
}

TEST(ColorCube, CancelledSearchReleasesEverything) {
    const long live = platform::LiveBlocks();
    TestImage img(16, 16);
    std::mt19937 rng(9);
    img.FillRandom(rng);
    std::vector<TColorRange> ranges(20, TColorRange{0, 65535, 0, 65535, 0, 255});
    // The log is shared static state, so it is reset before the search. The argument makes the
    // second report the one that cancels.
    test::ProgressLog::Reset(2);
    TLayerBitmap layer;
    EXPECT_EQ(SearchLayerUsing(SearchMethod::Cube, img.Info(), nullptr, ranges.data(),
                               test::ProgressLog::Callback, layer, 20),
              Status::Cancelled);
    EXPECT_EQ(layer.Bits, nullptr);
    // One report for each of the 16 rows, ending with the cancelling one. Sixteenths are exact in
    // binary, so the doubles can be compared for equality.
    EXPECT_EQ(test::ProgressLog::Values, (std::vector<double>{1.0 / 16, 2.0 / 16}));
    EXPECT_EQ(platform::LiveBlocks(), live);
}

}  // namespace
}  // namespace tintora
