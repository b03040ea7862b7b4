/*
 * Runs a layer filter over small images and checks that short runs of pixels matching sampled
 * colours turn to a gray of their brightest byte while longer runs stay. Specks builds the basic
 * picture, Params wraps it in a request, and DoLayerJpegFilter writes the result and stores its
 * colour ranges and pass count in the process-wide object behind LayerJpegFilterRepeat. Snapshot
 * reads that object, so tests can see whether a call replaced it. Repetition needs the object
 * empty at its start, then stores a filter before replaying it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "process/ProcessUnit.h"
#include "repeat/RepeatUnit.h"
#include "support/BuiltInEngine.h"
#include "support/LeakCheck.h"
#include "support/Regions.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::Show;
using test::TestImage;

// The brightest byte is 120, which is why a filtered speck is expected as 120,120,120.
const TPixelBytes kSpeck = PixelBytes(40, 80, 120);
// Differs from kSpeck by 88, 48 and 8, so the background stays out of the layer sampled from a
// speck, although the last byte is close.
const TPixelBytes kGray = PixelBytes(128, 128, 128);

// Row 0: a single speck at 1, a pair at 4..5, a run of three at 8..10; the
// rest gray. Row 1 is gray; row 2 has one speck at 0.
TestImage Specks(int32_t bpp = 3) {
    TestImage img(12, 3, bpp);
    img.Fill(kGray);
    for (int x : {1, 4, 5, 8, 9, 10}) img.Set(x, 0, kSpeck);
    img.Set(0, 2, kSpeck);
    return img;
}

// The result holds pointers to the image, the destination and the sample array, so these must
// outlive the call it is passed to. Value-initialising p leaves Area null, which means the whole
// image; a test that wants a smaller part sets it afterwards.
TLayerOperationParams Params(TestImage &img, void *dest, const TSampleArea *samples, int32_t count,
                             int32_t passes) {
    TLayerOperationParams p{};
    p.Size = 48;
    p.Image = img.Info();
    p.DestBits = dest;
    p.Samples = samples;
    p.SampleCount = count;
    p.Value.Passes = passes;
    return p;
}

// The defaulted comparison takes block by address, not by contents. Two equal snapshots therefore
// mean that the very same range block is still in place, not just one with equal ranges.
struct Stored {
    int32_t available, count, passes;
    const TColorRange *block;
    bool operator==(const Stored &) const = default;
};

Stored Snapshot() {
    const TRepeatLayerJpegFilter &r = LayerJpegFilterRepeat();
    return Stored{r.Available, r.Ranges.RangeCount, r.Value.Passes, r.Ranges.Ranges};
}

class LayerJpegFilter : public test::LeakCheckedTest {};

TEST_F(LayerJpegFilter, SpecksTurnGrayRunsStay) {
    TestImage img = Specks();
    TestImage dest(12, 3);
    // Two sample areas: the single speck and the pair.
    const TSampleArea samples[] = {{1, 0, 2, 1, nullptr, img.Info(), 10},
                                   {4, 0, 6, 1, nullptr, img.Info(), 0}};
    // The areas are half open: 1..2 gives one pixel and 4..6 gives two, hence the three ranges
    // checked at the end, even though the three pixels share one colour.
    ASSERT_EQ(DoLayerJpegFilter(Params(img, dest.Bytes.data(), samples, 2, 1), nullptr), Status::Ok);
    const std::string gray = Show(kGray), speck = Show(kSpeck), grayed = "120,120,120";
    // Null stands for background, g for a pixel turned gray and s for a speck left alone. The pair
    // at 4..5 is still short enough to be filtered, the run at 8..10 is not, so the limit lies
    // between two and three pixels.
    const char *row0[12] = {nullptr, "g",     nullptr, nullptr, "g", "g",
                            nullptr, nullptr, "s",     "s",     "s", nullptr};
    for (int x = 0; x < 12; ++x) {
        const std::string want = row0[x] == nullptr ? gray : std::string(row0[x]) == "g" ? grayed : speck;
        EXPECT_EQ(Show(dest.Get(x, 0)), want) << "row 0, pixel " << x;
    }
    // A speck in the first column has no left neighbour, and is filtered all the same.
    EXPECT_EQ(Show(dest.Get(0, 2)), grayed);
    EXPECT_EQ(Show(dest.Get(5, 1)), gray);
    // The block address is taken from the live object itself, so this compares the flag, the range
    // count and the pass count.
    EXPECT_TRUE(Snapshot() == (Stored{-1, 3, 1, LayerJpegFilterRepeat().Ranges.Ranges}))
        << "three sample pixels";
}

TEST_F(LayerJpegFilter, NeutralPixelsAndTheFourthByte) {
    TestImage rgb(3, 1);
    rgb.Fill(PixelBytes(10, 200, 10));
    rgb.Set(1, 0, PixelBytes(77, 77, 77));
    TestImage out(3, 1);
    const TSampleArea gray{1, 0, 2, 1, nullptr, rgb.Info(), 10};
    ASSERT_EQ(DoLayerJpegFilter(Params(rgb, out.Bytes.data(), &gray, 1, 1), nullptr), Status::Ok);
    EXPECT_EQ(out.Bytes, rgb.Bytes) << "a 24-bit gray pixel is its own result";

    TestImage img(4, 1, 4);
    img.Fill(PixelBytes(128, 128, 128, 255));
    img.Set(1, 0, PixelBytes(40, 80, 120, 255));
    // Has the sampled colour but a fourth byte of 0 instead of 255. It is still expected to turn
    // gray, so the fourth byte plays no part in finding the pixel, only in its result: the
    // brightest of 40, 80, 120 and 0 is 120.
    img.Set(3, 0, PixelBytes(40, 80, 120, 0));
    TestImage dest(4, 1, 4);
    const TSampleArea sample{1, 0, 2, 1, nullptr, img.Info(), 10};
    ASSERT_EQ(DoLayerJpegFilter(Params(img, dest.Bytes.data(), &sample, 1, 1), nullptr), Status::Ok);
    EXPECT_EQ(Show(dest.Get(1, 0), 4), "255,255,255,255") << "fourth byte 255 makes the pixel white";
    EXPECT_EQ(Show(dest.Get(3, 0), 4), "120,120,120,120");
    EXPECT_EQ(Show(dest.Get(0, 0), 4), "128,128,128,255");
}

TEST_F(LayerJpegFilter, PassesInPlaceAndApart) {
    // In place each pass searches the previous pass's result, and every pass
    // reports a full run of progress.
    TestImage img = Specks();
    const TSampleArea sample{1, 0, 2, 1, nullptr, img.Info(), 10};
    // The filter works on a copy because the sample area points at img, which must keep its specks
    // for the later calls.
    TestImage inPlace = img;
    ProgressLog::Reset();
    ASSERT_EQ(DoLayerJpegFilter(Params(inPlace, inPlace.Bytes.data(), &sample, 1, 3), ProgressLog::Callback),
              Status::Ok);
    const double third = 1.0 / 3, twoThirds = 2.0 / 3;
    // Three rows give three steps per pass, and the fraction starts again at 1/3 with each pass,
    // so three passes report nine values.
    EXPECT_EQ(ProgressLog::Values,
              (std::vector<double>{third, twoThirds, 1.0, third, twoThirds, 1.0, third, twoThirds, 1.0}));
    EXPECT_EQ(LayerJpegFilterRepeat().Value.Passes, 3);

    TestImage once(12, 3), thrice(12, 3);
    ASSERT_EQ(DoLayerJpegFilter(Params(img, once.Bytes.data(), &sample, 1, 1), nullptr), Status::Ok);
    ASSERT_EQ(DoLayerJpegFilter(Params(img, thrice.Bytes.data(), &sample, 1, 3), nullptr), Status::Ok);
    EXPECT_EQ(thrice.Bytes, once.Bytes) << "every pass starts from the unchanged source";
    // After one pass the short runs are 120,120,120, whose first byte is 80 away from the sampled
    // 40, so they have left the layer. The run of three is kept in each pass.
    EXPECT_EQ(inPlace.Bytes, once.Bytes) << "nothing left to find after the first pass here";

    // The fourth report is the first row of the second pass, so the cancellation arrives when one
    // pass is complete and another has begun.
    ProgressLog::Reset(4);
    TestImage again = img;
    EXPECT_EQ(DoLayerJpegFilter(Params(again, again.Bytes.data(), &sample, 1, 3), ProgressLog::Callback),
              Status::Cancelled);
    EXPECT_EQ(ProgressLog::Values.size(), 4u) << "remaining passes skipped";
    EXPECT_EQ(LayerJpegFilterRepeat().Value.Passes, 3) << "the earlier filter stays";
}

// Enough sample pixels on a large enough image for the colour cube, which
// the passes share: the same image as when every range is tested directly.
TEST_F(LayerJpegFilter, SharedColourCubeGivesTheDirectResult) {
    std::mt19937 rng(4);
    TestImage img(64, 64, 4, 1);
    img.FillRandom(rng);
    // Covers 12 x 12 = 144 sample pixels on an image of 4096.
    const TSampleArea sample{10, 10, 22, 22, nullptr, img.Info(), 3};
    std::vector<uint8_t> results[2];
    for (int direct = 0; direct < 2; ++direct) {
        TestImage work = img;
        TSampleArea s = sample;
        // The copied area still points at img; it is redirected so that the samples come from the
        // image being filtered. Both rounds start from equal pixels and so sample the same
        // colours.
        s.Image = work.Info();
        // With spare allocations failing in the second round the cube cannot be built, and the
        // filter falls back to testing the ranges. The call must still succeed, since the cube is
        // just a faster route.
        platform::FailSpareAllocations(direct == 1);
        // EXPECT does not leave the test on a mismatch, so the next line still switches the
        // allocation failures off.
        EXPECT_EQ(DoLayerJpegFilter(Params(work, work.Bytes.data(), &s, 1, 3), nullptr), Status::Ok);
        platform::FailSpareAllocations(false);
        results[direct] = work.Bytes;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0], img.Bytes) << "the passes change the image";
}

// Low-contrast noise around gray with a near-gray sample, so that pixels
// turned gray by one pass are found again by the next; mixed with it (where
// asked) bright blue pixels sampled too, whose gray no range holds, so that
// they drop out of the next pass's layer and split its runs differently.
// Passes run in one call against one-pass calls run one after another (each
// searches the whole image): in place, apart, with an area and a region
// (one that excludes pixels inside the area, so that windows start
// elsewhere), both orientations, with the colour cube and without.
TEST_F(LayerJpegFilter, LaterPassesMatchOnePassCallsInTurn) {
    const auto region = test::Region::Rect(5, 3, 40, 30);
    // Together with the region this leaves columns 5..36 and rows 3..29, which fits inside the 48
    // x 40 images used by the cases with an area.
    const TClipArea area{2, 1, 37, 35, region.Handle()};
    struct Case {
        const char *name;
        int32_t width, height, bpp, orientation;
        bool inPlace, withArea, direct, blue;
    } cases[] = {
        {"in place, 24-bit, cube", 96, 80, 3, 0, true, false, false, false},
        {"in place, 32-bit, top-down, cube", 96, 80, 4, 1, true, false, false, false},
        {"in place, 24-bit, direct", 96, 80, 3, 0, true, false, true, false},
        {"in place, 32-bit, area and region", 48, 40, 4, 0, true, true, false, false},
        {"apart, 24-bit, cube", 96, 80, 3, 1, false, false, false, false},
        {"apart, 32-bit, area and region", 48, 40, 4, 0, false, true, true, false},
        {"blue, in place, 24-bit, cube", 96, 80, 3, 0, true, false, false, true},
        {"blue, in place, 32-bit, top-down, direct", 96, 80, 4, 1, true, false, true, true},
        {"blue, in place, 24-bit, area and region", 48, 40, 3, 0, true, true, false, true},
        {"blue, in place, 32-bit, area and region, direct", 48, 40, 4, 1, true, true, true, true},
        {"blue, apart, 24-bit, area and region", 48, 40, 3, 0, false, true, false, true},
    };
    for (const Case &c : cases) {
        // Seeding anew for each case keeps its picture independent of the cases before it.
        std::mt19937 rng(7);
        TestImage img(c.width, c.height, c.bpp, c.orientation);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                // The test of c.blue comes first, so cases without blue spend no random number on
                // this choice.
                if (c.blue && rng() % 2 == 0) {
                    // One draw supplies the whole pixel: bits 0..2, 3..5 and 6..8 vary the colour
                    // bytes and the top eight bits become the fourth byte. The first byte is the
                    // brightest at 200..207, far above the 110..133 of the noise.
                    const auto v = static_cast<uint32_t>(rng());
                    img.Set(
                        x, y,
                        PixelBytes(static_cast<uint8_t>(200 + v % 8), static_cast<uint8_t>(80 + v / 8 % 8),
                                   static_cast<uint8_t>(40 + v / 64 % 8), static_cast<uint8_t>(v >> 24)));
                    continue;
                }
                // C++ does not fix the order in which these four draws are made, so the picture
                // may differ between compilers. The comparison holds anyway, because both results
                // start from copies of the same img.
                img.Set(
                    x, y,
                    PixelBytes(static_cast<uint8_t>(110 + rng() % 24), static_cast<uint8_t>(110 + rng() % 24),
                               static_cast<uint8_t>(110 + rng() % 24), static_cast<uint8_t>(rng())));
            }
        // Samples come from a separate copy. In place, the second and third one-pass calls would
        // otherwise sample pixels already changed and build other ranges than the single call did.
        TestImage samplesFrom = img;
        const TSampleArea sample{3, 3, 13, 13, nullptr, samplesFrom.Info(), 2};
        const TClipArea *where = c.withArea ? &area : nullptr;
        platform::FailSpareAllocations(c.direct);
        std::vector<uint8_t> results[2];
        int32_t oneCall = 0;
        // Both rounds make three passes in total: 3 runs the inner loop once, 1 runs it three
        // times.
        for (const int32_t passesPerCall : {3, 1}) {
            TestImage work = img;
            TestImage dest(c.width, c.height, c.bpp, c.orientation);
            // When the destination is apart, work never changes, so each one-pass call starts from
            // the same source again, as the passes inside a single call do.
            void *destBits = c.inPlace ? work.Bytes.data() : dest.Bytes.data();
            for (int32_t done = 0; done < 3; done += passesPerCall) {
                TLayerOperationParams p = Params(work, destBits, &sample, 1, passesPerCall);
                p.Area = where;
                ASSERT_EQ(DoLayerJpegFilter(p, nullptr), Status::Ok) << c.name;
            }
            results[oneCall++] = c.inPlace ? work.Bytes : dest.Bytes;
        }
        platform::FailSpareAllocations(false);
        EXPECT_EQ(results[0], results[1]) << c.name;
    }
}

TEST_F(LayerJpegFilter, FailuresKeepTheStoredFilter) {
    TestImage img = Specks();
    std::vector<uint8_t> dest(img.Bytes.size());
    const TSampleArea sample{1, 0, 2, 1, nullptr, img.Info(), 10};
    ASSERT_EQ(DoLayerJpegFilter(Params(img, dest.data(), &sample, 1, 2), nullptr), Status::Ok);
    const Stored before = Snapshot();
    const auto nowhere = test::Region::Rect(50, 50, 51, 51);
    // The rectangle covers the whole 12 x 3 image, but its region starts at 50,50, so not one
    // sample pixel is left.
    const TSampleArea excluded{0, 0, 12, 3, nowhere.Handle(), img.Info(), 10};
    struct Case {
        const char *name;
        TLayerOperationParams p;
        Status expected;
    } cases[] = {
        {"pass count 0", Params(img, dest.data(), &sample, 1, 0), Status::NoMemory},
        {"negative pass count", Params(img, dest.data(), &sample, 1, -4), Status::NoMemory},
        {"regions exclude every pixel", Params(img, dest.data(), &excluded, 1, 1), Status::NoMemory},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DoLayerJpegFilter(c.p, nullptr), c.expected) << c.name;
        EXPECT_TRUE(Snapshot() == before) << c.name;
        // The one extra block is the range block stored by the successful call: a failing call may
        // neither free it nor leave another behind.
        EXPECT_EQ(platform::LiveBlocks(), blocksBefore_ + 1) << c.name;
    }
}

TEST_F(LayerJpegFilter, Repetition) {
    TestImage img = Specks();
    TestImage dest(12, 3);
    TRepeatParams rp{36, img.Info(), dest.Bytes.data(), nullptr};
    EXPECT_EQ(DoRepeatedLayerJpegFilter(LayerJpegFilterRepeat(), rp, nullptr), Status::NothingStored);

    // The filter is learned from a one-pixel image and then replayed on a larger one, so what is
    // stored is colours and a pass count, not positions.
    TestImage first(1, 1);
    first.Set(0, 0, kSpeck);
    const TSampleArea sample{0, 0, 1, 1, nullptr, first.Info(), 10};
    TestImage scratch(1, 1);
    ASSERT_EQ(DoLayerJpegFilter(Params(first, scratch.Bytes.data(), &sample, 1, 2), nullptr), Status::Ok);

    const TClipArea right{3, 0, 12, 3, nullptr};
    rp.Area = &right;
    ProgressLog::Reset();
    ASSERT_EQ(DoRepeatedLayerJpegFilter(LayerJpegFilterRepeat(), rp, ProgressLog::Callback), Status::Ok);
    // Three rows reported twice: the pass count of 2 comes from the stored object, as the repeat
    // parameters carry none.
    EXPECT_EQ(ProgressLog::Values.size(), 6u) << "two passes";
    EXPECT_EQ(Show(dest.Get(1, 0)), Show(kSpeck)) << "outside the area";
    EXPECT_EQ(Show(dest.Get(4, 0)), "120,120,120");
    EXPECT_EQ(Show(dest.Get(9, 0)), Show(kSpeck)) << "a run of three is thinned away";

    // A stored count of 0 is reported as a bad argument here, whereas DoLayerJpegFilter answers
    // the same count with NoMemory.
    LayerJpegFilterRepeat().Value.Passes = 0;
    EXPECT_EQ(DoRepeatedLayerJpegFilter(LayerJpegFilterRepeat(), rp, nullptr), Status::BadArgument);
    // A valid count is put back so that the null Bits pointer is the sole cause of the next
    // refusal.
    LayerJpegFilterRepeat().Value.Passes = 1;
    rp.Image.Bits = nullptr;
    EXPECT_EQ(DoRepeatedLayerJpegFilter(LayerJpegFilterRepeat(), rp, nullptr), Status::BadArgument);
}

}  // namespace
}  // namespace tintora
