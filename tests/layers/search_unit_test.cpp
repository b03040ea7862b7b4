/*
 * Checks the colour search from sampling to bitmap. SampleStatistics reduces a sample's pixels to
 * smallest and largest ratios, WidenRange turns those into scaled bounds with a tolerance,
 * MakeColorRanges gives such bounds for an array of samples, and SearchLayer marks the pixels that
 * fall into one of the ranges. FindColorLayer joins these steps behind a request, while
 * SplitSamples cuts samples into one-pixel ones. Failure cases arm FailAllocationAt just before
 * the call, disarm it with 0 afterwards and compare LiveBlocks with a count taken at the start.
 * ProgressLog is static state, so it is reset before a run that uses it.
 */
#include "layers/SearchUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "support/Regions.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::TestImage;

// Joins the six bounds in a fixed order, so that one string comparison covers a whole range and a
// mismatch prints all of it.
std::string Show(const TColorRange &r) {
    return std::to_string(r.LowRG) + "," + std::to_string(r.HighRG) + "," + std::to_string(r.LowBG) + "," +
           std::to_string(r.HighBG) + "," + std::to_string(r.LowMax) + "," + std::to_string(r.HighMax);
}

// The sample refers to the image's pixel bytes through Info() and does not own them, so the image
// has to outlive it. A null region leaves the whole rectangle in the sample.
TSampleArea Sample(TestImage &img, TRect r, int32_t tolerance, TRegionHandle region = nullptr) {
    return TSampleArea{r.Left, r.Top, r.Right, r.Bottom, region, img.Info(), tolerance};
}

// For the pixel (40, 80, 120) RG is 120 / 80 = 1.5 and BG is 40 / 80 = 0.5, scaled by 100 in the
// bounds. Where minimum and maximum are equal the maximum is raised by 1, so RG spans 1.5 to 2.5.
// Tolerance 10 multiplies the low end by 0.9 and the high end by 1.1, giving 135 to 275. The
// largest byte, 120 to 121, gives 108 to 133 in the same way.
TEST(SampleStatistics, RangesOfSamples) {
    TestImage one(1, 1);
    one.Set(0, 0, PixelBytes(40, 80, 120));
    // With the divisor taken as 1 the ratios are 20 and 10. Two identical pixels still have equal
    // extremes, so the high bounds become 2100 and 1100.
    TestImage greenZero(2, 1);
    greenZero.Set(0, 0, PixelBytes(10, 0, 20));
    greenZero.Set(1, 0, PixelBytes(10, 0, 20));
    // The extremes differ here (RG 1.5 and 0.5, BG 0.5 and 0.2, largest byte 120 and 100), so
    // nothing is added and the high bounds are 150, 50 and 120. The 255 in the first pixel's
    // fourth byte would show up as the largest byte if it were read.
    TestImage two(2, 1, 4);
    two.Set(0, 0, PixelBytes(40, 80, 120, 255));
    two.Set(1, 0, PixelBytes(20, 100, 50, 0));
    TestImage sixteen(4, 4, 2);
    sixteen.Fill(PixelBytes(200, 100, 0));
    TestImage wide(2, 1, 6);
    // The trailing bytes differ from the colour, so a step of three or four bytes instead of six
    // would change the statistics.
    for (int x = 0; x < 2; ++x) {
        const uint8_t bytes[6] = {40, 80, 120, 255, 1, 2};
        std::memcpy(wide.Pixel(x, 0), bytes, 6);
    }
    // 3 / 40 scales to 7.5 and, raised by 1, to 107.5, both on a rounding edge. Single precision
    // holds 0.075 and 1.075 slightly above their decimal values, hence 8 and 108.
    TestImage single(1, 1);
    single.Set(0, 0, PixelBytes(3, 40, 3));
    TestImage flat(3, 2, 3, 2);  // every row at Bits
    // With the other bytes zero, the expected colour can come only from the first three. The
    // sample at column 1, row 1 must therefore start reading at Bits itself, without a row or
    // column offset.
    flat.Bytes.assign(flat.Bytes.size(), 0);
    flat.Bytes[0] = 40;
    flat.Bytes[1] = 80;
    flat.Bytes[2] = 120;
    TestImage noBits(2, 2);
    TImageInfo noBitsInfo = noBits.Info();
    noBitsInfo.Bits = nullptr;
    // Lies outside the 2 x 1 image, so the sample keeps a valid rectangle but has no pixel.
    const auto none = test::Region::Rect(5, 5, 6, 6);

    // The tolerance cases pin the limits of WidenRange. At 150 the low RG bound, 150 times -0.5,
    // is held at 0 and the high one is 250 times 2.5 = 625. At -50 the low bound would be 225 but
    // is brought down to the high one, 250 times 0.5 = 125. High bounds stop at 65535. A sample
    // without pixels gives six zeros.
    struct Case {
        const char *name;
        TSampleArea sample;
        const char *expected;
    } cases[] = {
        {"one pixel, tolerance 10", Sample(one, {0, 0, 1, 1}, 10), "135,275,45,165,108,133"},
        {"green 0 counts as 1", Sample(greenZero, {0, 0, 2, 1}, 0), "2000,2100,1000,1100,20,21"},
        {"two colours, fourth byte ignored", Sample(two, {0, 0, 2, 1}, 0), "50,150,20,50,100,120"},
        {"16-bit sample", Sample(sixteen, {0, 0, 4, 4}, 10), "0,0,0,0,0,0"},
        {"six bytes per pixel, first three read", Sample(wide, {0, 0, 2, 1}, 10), "135,275,45,165,108,133"},
        {"single precision ratios", Sample(single, {0, 0, 1, 1}, 0), "8,108,8,108,40,41"},
        {"rectangle clipped to its image", Sample(two, {-3, -3, 9, 9}, 0), "50,150,20,50,100,120"},
        {"empty rectangle", Sample(two, {1, 0, 1, 1}, 10), "0,0,0,0,0,0"},
        {"region without pixels", Sample(two, {0, 0, 2, 1}, 10, none.Handle()), "0,0,0,0,0,0"},
        {"orientation 2 reads from Bits", Sample(flat, {1, 1, 2, 2}, 10), "135,275,45,165,108,133"},
        {"tolerance above 100 holds low bounds at 0", Sample(one, {0, 0, 1, 1}, 150), "0,625,0,375,0,302"},
        {"negative tolerance: high below low", Sample(one, {0, 0, 1, 1}, -50), "125,125,75,75,60,60"},
        {"huge tolerance holds high bounds", Sample(one, {0, 0, 1, 1}, 100000), "0,65535,0,65535,0,65535"},
    };
    // Kept out of the table because the raw statistics are checked, not the widened bounds: with
    // no pixel read, the minimum stays at 255, above the maximum of 0.
    TSampleArea nilBits{0, 0, 2, 2, nullptr, noBitsInfo, 10};

    for (const auto &c : cases) {
        TSampleStats stats;
        SampleStatistics(c.sample.Image, c.sample, stats);
        TColorRange range;
        WidenRange(stats, c.sample.Tolerance, range);
        EXPECT_EQ(Show(range), c.expected) << c.name;
    }
    TSampleStats stats;
    SampleStatistics(nilBits.Image, nilBits, stats);
    EXPECT_EQ(stats.MinRG, 255.0f) << "nil bits: no pixels";
    EXPECT_EQ(stats.MaxRG, 0.0f);
    EXPECT_EQ(stats.MinMax, 255);
    EXPECT_EQ(stats.MaxMax, 0);

    // Equal extremes raise the maximum by 1, so white needs a field that holds more than a byte's
    // 255.
    TestImage white(1, 1);
    white.Fill(PixelBytes(255, 255, 255));
    const TSampleArea s = Sample(white, {0, 0, 1, 1}, 0);
    SampleStatistics(s.Image, s, stats);
    EXPECT_EQ(stats.MaxMax, 256) << "255 + 1 is kept";
    TSampleStats zero;
    // The nonzero fill proves that the zeros below are written by the call. A two-byte image
    // yields zero minimums, unlike nil bits, where they stay at 255.
    std::memset(&zero, 0xAB, sizeof zero);
    SampleStatistics(sixteen.Info(), Sample(sixteen, {0, 0, 1, 1}, 0), zero);
    EXPECT_EQ(zero.MinRG, 0.0f);
    EXPECT_EQ(zero.MaxMax, 0);
}

TEST(MakeColorRanges, EachSampleInItsOwnImage) {
    const long live = platform::LiveBlocks();
    TestImage a(2, 2), b(3, 1, 4);
    a.Fill(PixelBytes(40, 80, 120));
    b.Fill(PixelBytes(20, 100, 50, 7));
    // The second sample has tolerance 0 and one colour: RG 50 / 100 gives 50 to 150, BG 20 / 100
    // gives 20 to 120, and the largest byte gives 100 to 101.
    const TSampleArea samples[] = {Sample(a, {0, 0, 2, 2}, 10), Sample(b, {0, 0, 3, 1}, 0)};
    TColorRange *ranges = MakeColorRanges(samples, 2);
    ASSERT_NE(ranges, nullptr);
    // Both ranges share one block, which the caller releases with FreeRanges. That call also
    // clears the pointer, so repeating it changes nothing.
    EXPECT_EQ(platform::LiveBlocks(), live + 1);
    EXPECT_EQ(Show(ranges[0]), "135,275,45,165,108,133");
    EXPECT_EQ(Show(ranges[1]), "50,150,20,120,100,101");
    FreeRanges(ranges);
    EXPECT_EQ(ranges, nullptr);
    FreeRanges(ranges);
    EXPECT_EQ(platform::LiveBlocks(), live);

    EXPECT_EQ(MakeColorRanges(nullptr, 2), nullptr);
    EXPECT_EQ(MakeColorRanges(samples, 0), nullptr);
    EXPECT_EQ(MakeColorRanges(samples, -1), nullptr);
    platform::FailAllocationAt(1);
    EXPECT_EQ(MakeColorRanges(samples, 2), nullptr);
    platform::FailAllocationAt(0);
    EXPECT_EQ(platform::LiveBlocks(), live);
}

// A 4 x 4 image: the left half (40, 80, 120), the right half gray.
TestImage Quarters(int32_t bpp = 3, int32_t orientation = 0) {
    TestImage img(4, 4, bpp, orientation);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) img.Set(x, y, x < 2 ? PixelBytes(40, 80, 120) : PixelBytes(90, 90, 90));
    return img;
}

// Draws the layer one string per row, '#' for a set bit. Rows are stepped by RowBytes because they
// are padded: four pixels need four bits but take four bytes.
std::vector<std::string> Rows(const TLayerBitmap &layer) {
    std::vector<std::string> rows;
    for (int y = 0; y < layer.Height; ++y) {
        std::string s;
        for (int x = 0; x < layer.Width; ++x) s += LayerBit(layer.Bits + y * layer.RowBytes, x) ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

// The left half has ratios 150 and 50 and largest byte 120, inside brown. The gray half has ratio
// 100, below brown's 135, and stays unmarked.
TEST(SearchLayer, MarksMatchingPixels) {
    const TColorRange brown{135, 275, 45, 165, 108, 133};
    const TColorRange black{0, 0, 0, 0, 0, 0};
    const auto diagonal = test::Region::Rect(0, 1, 4, 3);
    const TClipArea inner{1, 1, 3, 4, nullptr};
    const TClipArea outside{-2, -2, 2, 9, nullptr};
    const TClipArea withRegion{0, 0, 4, 4, diagonal.Handle()};
    // The area {1, 1, 3, 4} meets the left half in column 1 only, and the region limits the marks
    // to rows 1 and 2. In the last case the pixels miss the first range, so the search must go on
    // to the next.
    struct Case {
        const char *name;
        int32_t bpp, orientation;
        const TClipArea *area;
        std::vector<TColorRange> ranges;
        std::vector<std::string> expected;
    } cases[] = {
        {"whole image", 3, 0, nullptr, {brown}, {"##..", "##..", "##..", "##.."}},
        {"top-down, 32-bit", 4, 1, nullptr, {brown}, {"##..", "##..", "##..", "##.."}},
        {"area", 3, 0, &inner, {brown}, {"....", ".#..", ".#..", ".#.."}},
        {"area clipped", 3, 1, &outside, {brown}, {"##..", "##..", "##..", "##.."}},
        {"region", 4, 0, &withRegion, {brown}, {"....", "##..", "##..", "...."}},
        {"black only", 3, 0, nullptr, {black}, {"....", "....", "....", "...."}},
        {"first of several", 3, 0, nullptr, {black, brown, brown}, {"##..", "##..", "##..", "##.."}},
    };
    for (const auto &c : cases) {
        TestImage img = Quarters(c.bpp, c.orientation);
        TLayerBitmap layer;
        ASSERT_EQ(SearchLayer(img.Info(), c.area, c.ranges.data(), nullptr, layer,
                              static_cast<int32_t>(c.ranges.size())),
                  Status::Ok)
            << c.name;
        EXPECT_EQ(layer.Width, 4) << c.name;
        EXPECT_EQ(layer.RowBytes, 4) << c.name;
        EXPECT_EQ(Rows(layer), c.expected) << c.name;
        FreeLayer(layer);
    }
}

TEST(SearchLayer, FailuresAndProgress) {
    const long live = platform::LiveBlocks();
    const TColorRange brown{135, 275, 45, 165, 108, 133};
    TestImage img = Quarters();
    TImageInfo noBits = img.Info();
    noBits.Bits = nullptr;
    TImageInfo twoBytes = img.Info();
    twoBytes.BytesPerPixel = 2;
    TImageInfo noRows = img.Info();
    noRows.Height = 0;
    const struct {
        const char *name;
        TImageInfo image;
        const TColorRange *ranges;
        int32_t count;
        long failAt;
        Status expected;
    } cases[] = {
        {"no ranges", img.Info(), nullptr, 1, 0, Status::BadArgument},
        {"count 0", img.Info(), &brown, 0, 0, Status::BadArgument},
        {"negative count", img.Info(), &brown, -3, 0, Status::BadArgument},
        {"no bits", noBits, &brown, 1, 0, Status::BadArgument},
        {"two bytes per pixel", twoBytes, &brown, 1, 0, Status::BadArgument},
        {"no rows", noRows, &brown, 1, 0, Status::BadArgument},
        {"no memory for the layer", img.Info(), &brown, 1, 1, Status::NoMemory},
    };
    for (const auto &c : cases) {
        // The layer starts with junk and a pointer that is no allocated block. A failing call has
        // to overwrite Bits with null without freeing what was there.
        TLayerBitmap layer{7, 7, 7, reinterpret_cast<uint8_t *>(&layer)};
        platform::FailAllocationAt(c.failAt);
        EXPECT_EQ(SearchLayer(c.image, nullptr, c.ranges, nullptr, layer, c.count), c.expected) << c.name;
        platform::FailAllocationAt(0);
        EXPECT_EQ(layer.Bits, nullptr) << c.name;
        EXPECT_EQ(platform::LiveBlocks(), live) << c.name;
    }

    // Progress is counted over the rows of the area, not of the image: rows 1 to 3 give thirds
    // although the image has four rows.
    const TClipArea rows{0, 1, 4, 4, nullptr};
    ProgressLog::Reset();
    TLayerBitmap layer;
    ASSERT_EQ(SearchLayer(img.Info(), &rows, &brown, ProgressLog::Callback, layer, 1), Status::Ok);
    EXPECT_EQ(ProgressLog::Values, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
    FreeLayer(layer);

    // Cancelling ends the calls at once and releases the layer already allocated, whether it comes
    // on the first row or later.
    for (int cancelAt : {1, 3}) {
        ProgressLog::Reset(cancelAt);
        EXPECT_EQ(SearchLayer(img.Info(), nullptr, &brown, ProgressLog::Callback, layer, 1),
                  Status::Cancelled);
        EXPECT_EQ(layer.Bits, nullptr);
        EXPECT_EQ(ProgressLog::Values.size(), static_cast<size_t>(cancelAt));
        EXPECT_EQ(platform::LiveBlocks(), live) << "cancel at " << cancelAt;
    }
}

TEST(FindColorLayer, OwnershipAndStatus) {
    const long live = platform::LiveBlocks();
    TestImage img = Quarters();
    TSampleArea samples[] = {Sample(img, {0, 0, 1, 1}, 10)};

    // The ranges are the first allocation and the layer the second, so failAt 2 leaves a range
    // block behind. Count 0 is refused as an argument, while nil samples and a negative count
    // surface as NoMemory, the inputs for which MakeColorRanges returns null.
    struct Case {
        const char *name;
        bool bits;
        const TSampleArea *samples;
        int32_t count;
        long failAt;
        int cancelAt;
        Status expected;
        bool blockMade;
    } cases[] = {
        {"success", true, samples, 1, 0, 0, Status::Ok, true},
        {"count 0", true, samples, 0, 0, 0, Status::BadArgument, false},
        {"no bits", false, samples, 1, 0, 0, Status::BadArgument, false},
        {"nil samples with a count", true, nullptr, 2, 0, 0, Status::NoMemory, false},
        {"negative count", true, samples, -1, 0, 0, Status::NoMemory, false},
        {"no memory for the ranges", true, samples, 1, 1, 0, Status::NoMemory, false},
        {"no memory for the layer", true, samples, 1, 2, 0, Status::NoMemory, true},
        {"cancelled on the first row", true, samples, 1, 0, 1, Status::Cancelled, true},
    };
    for (const auto &c : cases) {
        // LayerBits starts null and LayerRowBytes at -1, so the values checked after success must
        // come from the call.
        TSearchRequest request{48, img.Info(), nullptr, c.samples, c.count, nullptr, -1};
        if (!c.bits) request.Image.Bits = nullptr;
        TColorRange *ranges = nullptr;
        ProgressLog::Reset(c.cancelAt);
        platform::FailAllocationAt(c.failAt);
        EXPECT_EQ(FindColorLayer(request, ranges, ProgressLog::Callback), c.expected) << c.name;
        platform::FailAllocationAt(0);
        EXPECT_EQ(ranges != nullptr, c.blockMade) << c.name;
        EXPECT_EQ(request.LayerBits != nullptr, c.expected == Status::Ok) << c.name;
        if (c.expected == Status::Ok) {
            EXPECT_EQ(request.LayerRowBytes, 4) << c.name;
            TLayerBitmap layer{img.Width, img.Height, request.LayerRowBytes, request.LayerBits};
            EXPECT_EQ(Rows(layer), (std::vector<std::string>{"##..", "##..", "##..", "##.."})) << c.name;
            FreeLayer(layer);
        }
        // A range block made by the call belongs to the caller even when the search then fails or
        // is cancelled.
        EXPECT_EQ(platform::LiveBlocks(), live + (c.blockMade ? 1 : 0))
            << c.name << ": only the block is left";
        FreeRanges(ranges);
    }

    // A block handed in is used as it stands, with SampleCount as its length.
    TColorRange stored[2] = {{0, 0, 0, 0, 0, 0}, {0, 25500, 0, 25500, 90, 90}};
    TColorRange *ranges = stored;
    // No samples are needed when ranges are supplied. The second range accepts the ratios 0 to
    // 25500 but only a largest byte of exactly 90, so it marks the gray half and leaves the half
    // with 120. The block is a local array, so it must not be freed.
    TSearchRequest request{48, img.Info(), nullptr, nullptr, 2, nullptr, 0};
    ASSERT_EQ(FindColorLayer(request, ranges, nullptr), Status::Ok);
    EXPECT_EQ(ranges, stored);
    TLayerBitmap layer{img.Width, img.Height, request.LayerRowBytes, request.LayerBits};
    EXPECT_EQ(Rows(layer), (std::vector<std::string>{"..##", "..##", "..##", "..##"}));
    FreeLayer(layer);
    EXPECT_EQ(platform::LiveBlocks(), live);
}

TEST(SplitSamples, OnePerPixelInOrder) {
    const long live = platform::LiveBlocks();
    TestImage a(4, 4), b(2, 2);
    const auto corner = test::Region::Rect(1, 1, 2, 2);
    const auto nothing = test::Region::Rect(9, 9, 10, 10);
    const TSampleArea samples[] = {Sample(a, {0, 0, 3, 2}, 5), Sample(b, {1, 1, 2, 2}, 7)};
    TSampleArea *pixels = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(SplitSamples(samples, 2, pixels, count));
    ASSERT_EQ(count, 7);
    // Pixels come row by row within a sample, and samples keep their order: 3 x 2 pixels from the
    // first, then one from the second.
    const int expected[7][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 1}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pixels[i].Left, expected[i][0]) << i;
        EXPECT_EQ(pixels[i].Top, expected[i][1]) << i;
        EXPECT_EQ(pixels[i].Right, expected[i][0] + 1) << i;
        EXPECT_EQ(pixels[i].Bottom, expected[i][1] + 1) << i;
        // The region has already been applied in choosing the pixels, so the pieces carry none.
        // Tolerance and image come from the sample they were cut from.
        EXPECT_EQ(pixels[i].Region, nullptr) << i;
        EXPECT_EQ(pixels[i].Tolerance, i < 6 ? 5 : 7) << i;
        EXPECT_EQ(pixels[i].Image.Bits, i < 6 ? a.Info().Bits : b.Info().Bits) << i;
    }
    platform::FreeBlock(pixels);

    const struct {
        const char *name;
        TSampleArea sample;
        long failAt;
        int32_t expected;  // 0: no block
    } cases[] = {
        {"region", Sample(a, {0, 0, 4, 4}, 0, corner.Handle()), 0, 1},
        {"clipped to its image", Sample(b, {-5, -5, 50, 50}, 0), 0, 4},
        {"region without pixels", Sample(a, {0, 0, 4, 4}, 0, nothing.Handle()), 0, 0},
        {"empty rectangle", Sample(a, {2, 2, 2, 4}, 0), 0, 0},
        {"no memory", Sample(a, {0, 0, 4, 4}, 0), 1, 0},
    };
    // The pointer still holds the block freed in the previous round, so a failing call has to set
    // it to null and the count to 0.
    for (const auto &c : cases) {
        platform::FailAllocationAt(c.failAt);
        EXPECT_EQ(SplitSamples(&c.sample, 1, pixels, count), c.expected != 0) << c.name;
        platform::FailAllocationAt(0);
        EXPECT_EQ(count, c.expected) << c.name;
        EXPECT_EQ(pixels != nullptr, c.expected != 0) << c.name;
        platform::FreeBlock(pixels);
        EXPECT_EQ(platform::LiveBlocks(), live) << c.name;
    }
}

}  // namespace
}  // namespace tintora
