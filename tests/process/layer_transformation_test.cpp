/*
 * Recolours the pixels whose colours match a sample, or those that do not, and checks both the
 * picture and what is kept for repetition. DoLayerTransformation takes the kind as an argument and
 * stores ranges and colour in that kind's own object, reached through LayerTransformationRepeat.
 * RunRepeatedOperation later applies such an object to another image, so a kind must have
 * succeeded once before it can be repeated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "process/ProcessUnit.h"
#include "repeat/RepeatUnit.h"
#include "support/BuiltInEngine.h"
#include "support/LeakCheck.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::Show;
using test::TestImage;

// With 120 as its brightest byte, tinting by 0,100,200 scales the colour by 120/200. Exact
// arithmetic would give 0,60,120; the expected 0,59,119 shows truncation from just below, so a
// change to rounding fails the tests.
const TPixelBytes kBrown = PixelBytes(40, 80, 120);
const TPixelBytes kGray = PixelBytes(90, 90, 90);

// A 6 x 3 image: brown in columns 0 and 1, gray elsewhere.
TestImage BrownLeft(int32_t bpp = 3) {
    TestImage img(6, 3, bpp);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) img.Set(x, y, x < 2 ? kBrown : kGray);
    return img;
}

// The image, destination and samples are referred to by pointer and must outlive the call. Area
// stays null, so the whole image is processed.
TLayerOperationParams Params(TestImage &img, void *dest, const TSampleArea *samples, int32_t count,
                             TPixelBytes colour) {
    TLayerOperationParams p{};
    p.Size = 48;
    p.Image = img.Info();
    p.DestBits = dest;
    p.Samples = samples;
    p.SampleCount = count;
    p.Value.Color = colour;
    return p;
}

class LayerTransformation : public test::LeakCheckedTest {};

TEST_F(LayerTransformation, KindsRecolourTheLayer) {
    const struct {
        const char *name;
        int32_t kind, bpp;
        TPixelBytes colour;
        const char *layer, *rest;  // what brown and gray pixels become
    } cases[] = {
        {"colourize keeps the brightest byte, truncated", tkColorize, 3, PixelBytes(0, 100, 200), "0,59,119",
         "90,90,90"},
        {"fill", tkFill, 4, PixelBytes(1, 2, 3, 4), "1,2,3,4", "90,90,90,0"},
        {"fill outside", tkFillOutside, 3, PixelBytes(1, 2, 3), "40,80,120", "1,2,3"},
    };
    for (const auto &c : cases) {
        TestImage img = BrownLeft(c.bpp);
        TestImage dest(6, 3, c.bpp);
        // A single brown pixel is sampled, which gives one stored range; the other brown pixels
        // are found through their equal colour.
        const TSampleArea sample{0, 0, 1, 1, nullptr, img.Info(), 10};
        const TLayerOperationParams p = Params(img, dest.Bytes.data(), &sample, 1, c.colour);
        ASSERT_EQ(DoLayerTransformation(p, c.kind, nullptr), Status::Ok) << c.name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(Show(dest.Get(x, y), c.bpp), x < 2 ? c.layer : c.rest)
                    << c.name << " " << x << "," << y;
        const TRepeatLayerTransformation &r = LayerTransformationRepeat(c.kind);
        EXPECT_EQ(r.Available, -1) << c.name;
        EXPECT_EQ(r.Ranges.RangeCount, 1) << c.name;
        // Four bytes are compared even for 24-bit images: the stored colour keeps its fourth byte
        // whatever the image depth.
        EXPECT_EQ(Show(r.Value.Color, 4), Show(c.colour, 4)) << c.name;
    }
}

TEST_F(LayerTransformation, ColoursFoundNowhere) {
    TestImage img = BrownLeft();
    TestImage green(1, 1);
    green.Set(0, 0, PixelBytes(10, 200, 10));
    // Green occurs nowhere in img, so the layer is empty. Tinting and filling then copy the image
    // unchanged, while filling outside recolours every pixel.
    const TSampleArea sample{0, 0, 1, 1, nullptr, green.Info(), 0};
    for (int32_t kind : {tkColorize, tkFill, tkFillOutside}) {
        // Starts at zero, a value the expected pixels do not have, so a row that was not copied
        // would show.
        std::vector<uint8_t> dest(img.Bytes.size(), 0);
        ASSERT_EQ(
            DoLayerTransformation(Params(img, dest.data(), &sample, 1, PixelBytes(5, 6, 7)), kind, nullptr),
            Status::Ok);
        // Copying img borrows its size and row layout, so that Get can read the plain byte vector
        // put in its place.
        TestImage out = img;
        out.Bytes = dest;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(Show(out.Get(x, y)), kind == tkFillOutside ? "5,6,7" : Show(img.Get(x, y)))
                    << "kind " << kind << " " << x << "," << y;
        EXPECT_EQ(LayerTransformationRepeat(kind).Ranges.RangeCount, 1)
            << "kind " << kind << ": ranges stored";
    }
}

TEST_F(LayerTransformation, EachKindKeepsItsOwnObject) {
    TestImage img = BrownLeft();
    std::vector<uint8_t> dest(img.Bytes.size());
    const TSampleArea sample{0, 0, 1, 1, nullptr, img.Info(), 10};
    // Fill and colourize are stored one after the other with different colours. The second call
    // must leave the first object alone, and the fill-outside object stays empty for the last
    // check of this test.
    ASSERT_EQ(
        DoLayerTransformation(Params(img, dest.data(), &sample, 1, PixelBytes(1, 1, 1)), tkFill, nullptr),
        Status::Ok);
    ASSERT_EQ(DoLayerTransformation(Params(img, dest.data(), &sample, 1, PixelBytes(0, 100, 200)), tkColorize,
                                    nullptr),
              Status::Ok);
    EXPECT_EQ(LayerTransformationRepeat(tkFillOutside).Available, 0);
    EXPECT_NE(LayerTransformationRepeat(tkFill).Ranges.Ranges,
              LayerTransformationRepeat(tkColorize).Ranges.Ranges);

    // Has another size than the image the ranges were learned from, and its one brown pixel lies
    // in a column that was gray there, so the match must go by colour.
    TestImage second(4, 2);
    second.Fill(kGray);
    second.Set(3, 1, kBrown);
    // Covers columns 0 and 1, while the brown pixel is in column 3. Outside the area a pixel is
    // still copied to the destination, just not recoloured.
    const TClipArea left{0, 0, 2, 2, nullptr};
    const struct {
        const char *name;
        uint32_t kind;
        const TClipArea *area;
        const char *brown;
    } cases[] = {
        {"kind 3 fills with its own colour", 3, nullptr, "1,1,1"},
        {"kind 2 tints with its own colour", 2, nullptr, "0,59,119"},
        {"the area keeps the pixel out of the layer", 3, &left, "40,80,120"},
    };
    for (const auto &c : cases) {
        TestImage out(4, 2);
        const TRepeatParams rp{36, second.Info(), out.Bytes.data(), c.area};
        // The number selects the operation and also the object handed to it, so both must come
        // from the same kind: 2 replays the tint and 3 the fill.
        ASSERT_EQ(RunRepeatedOperation(c.kind, *RepeatObject(c.kind), rp, nullptr), Status::Ok) << c.name;
        EXPECT_EQ(Show(out.Get(3, 1)), c.brown) << c.name;
        EXPECT_EQ(Show(out.Get(0, 0)), Show(kGray)) << c.name;
    }
    TestImage out(4, 2);
    const TRepeatParams rp{36, second.Info(), out.Bytes.data(), nullptr};
    // Kind 4 is fill outside, which has not run in this test, so its object has nothing to replay.
    EXPECT_EQ(RunRepeatedOperation(4, *RepeatObject(4), rp, nullptr), Status::NothingStored);
}

}  // namespace
}  // namespace tintora
