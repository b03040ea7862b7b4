// Colour extraction through the exports: mean colours of rectangles and of
// colour reference areas, reference pixels (kind 6), and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

// Put into Result before each call; no expected colour below contains 0xA5, so a result that was
// never written shows.
constexpr TPixelBytes kUntouched{{0xA5, 0xA5, 0xA5, 0xA5}};

// Compares the leading bytes; 3 leaves the fourth byte of the result out of the comparison.
bool Same(TPixelBytes a, TPixelBytes b, int32_t bytes = 4) {
    return std::memcmp(a.Bytes, b.Bytes, static_cast<size_t>(bytes)) == 0;
}

class ColorExtraction : public ::testing::Test {
protected:
    void SetUp() override { test::ResetLibraryState(); }
};

// Rect stays null, which takes in the whole image. The four bytes differ, so a swapped channel
// would show, and the mean of equal pixels must be the colour itself.
TEST_F(ColorExtraction, WholeImageOfOneColour) {
    for (int32_t bpp : {3, 4})
        for (int32_t orientation : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes, orientation " << orientation);
            test::TestImage image(5, 3, bpp, orientation);
            const TPixelBytes colour{{12, 200, 77, 140}};
            image.Fill(colour);
            TAreaColorParams p{};
            p.Size = 36;
            p.Image = image.Info();
            p.Result = kUntouched;
            ASSERT_EQ(TTRExtractImageColor(&p), TTR_OK);
            EXPECT_TRUE(Same(p.Result, colour, bpp));
        }
}

// Rectangles reaching outside the image are clipped; one that misses it is
// empty and gives 0 in every byte.
TEST_F(ColorExtraction, RectanglesAreClipped) {
    // Only the top-left four pixels differ from the background, so a rectangle one row and column
    // too large mixes in tens: 3 x 3 pixels would give (4 * 30 + 5 * 10) / 9, about 19, in the
    // first byte instead of 30.
    test::TestImage image(4, 4, 3, 0);
    image.Fill(TPixelBytes{{10, 10, 10, 0}});
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) image.Set(x, y, TPixelBytes{{30, 90, 150, 0}});
    struct Case {
        const char *name;
        TRect rect;
        TPixelBytes expected;
    };
    // Right and bottom are exclusive: {0, 0, 2, 2} is 2 x 2 pixels. {-7, -9, 2, 2} clips to the
    // same four and {2, 2, 100, 100} to {2, 2, 4, 4}. An empty rectangle is no error: the status
    // is still TTR_OK.
    const Case cases[] = {
        {"top-left quarter", {0, 0, 2, 2}, {{30, 90, 150, 0}}},
        {"reaching out above and left", {-7, -9, 2, 2}, {{30, 90, 150, 0}}},
        {"bottom-right, reaching out", {2, 2, 100, 100}, {{10, 10, 10, 0}}},
        {"outside the image", {5, 5, 9, 9}, {{0, 0, 0, 0}}},
        {"empty", {2, 2, 2, 3}, {{0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        TAreaColorParams p{};
        p.Image = image.Info();
        p.Rect = &c.rect;
        p.Result = kUntouched;
        ASSERT_EQ(TTRExtractImageColor(&p), TTR_OK) << c.name;
        EXPECT_TRUE(Same(p.Result, c.expected, 3)) << c.name;
    }
}

TEST_F(ColorExtraction, RegionsColourUsesOnlyColourReferenceAreas) {
    test::TestImage image(6, 2, 3, 1);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 6; ++x)
            image.Set(x, y, x < 3 ? TPixelBytes{{20, 60, 100, 0}} : TPixelBytes{{200, 100, 40, 0}});
    // The sixth value separates the kinds: 3 marks a colour area, 0 a white one. Both right areas
    // cover the same pixels, so that value alone decides whether they count.
    const TReferenceArea left{0, 0, 3, 2, 0, 3, 0};
    const TReferenceArea rightWhite{3, 0, 6, 2, 0, 0, 0};
    const TReferenceArea rightColour{3, 0, 6, 2, 0, 3, 0};
    struct Case {
        const char *name;
        std::vector<TReferenceArea> areas;
        int32_t count;
        TPixelBytes expected;
    };
    // Counting the right half as well would give {110, 80, 70}, the mean of both colours over
    // equal areas. The count, not the length of the array, sets how many areas are used, and a
    // count of 0 or below gives zeros.
    const Case cases[] = {
        {"one colour area", {left}, 1, {{20, 60, 100, 0}}},
        {"white areas are not counted", {left, rightWhite}, 2, {{20, 60, 100, 0}}},
        {"only areas within the count", {left, rightColour}, 1, {{20, 60, 100, 0}}},
        {"no area", {}, 0, {{0, 0, 0, 0}}},
        {"negative count", {left}, -1, {{0, 0, 0, 0}}},
        {"no colour area", {rightWhite}, 1, {{0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        TAreasColorParams p{};
        p.Size = 40;
        p.Image = image.Info();
        p.Areas = c.areas.empty() ? nullptr : c.areas.data();
        p.AreaCount = c.count;
        p.Result = kUntouched;
        ASSERT_EQ(TTRExtractImageRegionsColor(&p), TTR_OK) << c.name;
        // All four bytes are compared although the image has three, so the fourth must come back
        // as 0.
        EXPECT_TRUE(Same(p.Result, c.expected)) << c.name;
    }
}

TEST_F(ColorExtraction, ReferencePixels) {
    test::TestImage image(3, 2, 3, 0);
    image.Fill(TPixelBytes{{100, 100, 100, 0}});
    image.Set(1, 0, TPixelBytes{{250, 240, 230, 0}});  // brightest by byte sum
    image.Set(2, 1, TPixelBytes{{5, 9, 1, 0}});        // darkest
    struct Case {
        const char *name;
        int32_t white;
        int32_t mode;
        TPixelBytes expected;
    };
    // The byte sums are 720 for the bright pixel, 300 for the background and 15 for the dark one.
    // Mode 1 takes the pixel from the image; modes 0 and 5 give plain white or black here, fourth
    // byte included. White given as 7 acts like 1.
    const Case cases[] = {
        {"white, mode 1", 1, 1, {{250, 240, 230, 0}}}, {"white given as 7", 7, 1, {{250, 240, 230, 0}}},
        {"black, mode 1", 0, 1, {{5, 9, 1, 0}}},       {"white, mode 0", 1, 0, {{255, 255, 255, 255}}},
        {"black, mode 5", 0, 5, {{0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        TReferencePixelParams p{};
        p.Size = 44;
        p.Image = image.Info();
        p.Mode = c.mode;
        p.White = c.white;
        p.Result = kUntouched;
        ASSERT_EQ(TTRDoImageOperation(ioReferencePixel, &p, nullptr), TTR_OK) << c.name;
        EXPECT_TRUE(Same(p.Result, c.expected)) << c.name;
    }
    // The operation leaves nothing to repeat: kind 6 is unavailable and refused, and kinds 0 to 5
    // stay unavailable too.
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(6), 0);
    TRepeatParams repeat{};
    EXPECT_EQ(TTRDoRepeatedImageOperation(6, &repeat, nullptr), TTR_BAD_ARGUMENT);
    for (uint32_t kind = 0; kind < 6; ++kind) EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), 0) << kind;
}

// An image the measurements cannot read is refused with 1 before any pixel
// is read, and Result keeps what the host put there.
TEST_F(ColorExtraction, UnreadableImagesAreRefused) {
    test::TestImage image(2, 2, 4, 0);
    struct Case {
        const char *name;
        TImageInfo info;
    };
    TImageInfo good = image.Info();
    // Each case starts from a copy of the readable image and changes one field, so a refusal can
    // be put down to that field.
    auto with = [&](auto change) {
        TImageInfo i = good;
        change(i);
        return i;
    };
    const Case cases[] = {
        {"nil pixels", with([](TImageInfo &i) { i.Bits = nullptr; })},
        {"2 bytes per pixel", with([](TImageInfo &i) { i.BytesPerPixel = 2; })},
        {"5 bytes per pixel", with([](TImageInfo &i) { i.BytesPerPixel = 5; })},
        {"width 0", with([](TImageInfo &i) { i.Width = 0; })},
        {"negative height", with([](TImageInfo &i) { i.Height = -2; })},
    };
    for (const Case &c : cases) {
        TAreaColorParams area{};
        area.Image = c.info;
        area.Result = kUntouched;
        EXPECT_EQ(TTRExtractImageColor(&area), TTR_BAD_ARGUMENT) << c.name;
        EXPECT_TRUE(Same(area.Result, kUntouched)) << c.name;

        // A colour area over the whole image, so the request has something to measure and the
        // image is what gets it refused.
        const TReferenceArea ref{0, 0, 2, 2, 0, 3, 0};
        TAreasColorParams areas{};
        areas.Image = c.info;
        areas.Areas = &ref;
        areas.AreaCount = 1;
        areas.Result = kUntouched;
        EXPECT_EQ(TTRExtractImageRegionsColor(&areas), TTR_BAD_ARGUMENT) << c.name;
        EXPECT_TRUE(Same(areas.Result, kUntouched)) << c.name;

        TReferencePixelParams pixel{};
        pixel.Image = c.info;
        pixel.Mode = 1;
        pixel.White = 1;
        pixel.Result = kUntouched;
        EXPECT_EQ(TTRDoImageOperation(ioReferencePixel, &pixel, nullptr), TTR_BAD_ARGUMENT) << c.name;
        EXPECT_TRUE(Same(pixel.Result, kUntouched)) << c.name;
    }
}

}  // namespace
}  // namespace tintora
