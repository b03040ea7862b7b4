/*
 * Runs ApplyTransformation on small in-memory images and checks the bytes it leaves, first against
 * values written out by hand and then against ApplyTransformationReference. A case usually builds
 * a source TestImage, a one-bit Mask and a destination, and Request packs pointers to them into
 * the TTransformRequest that both functions take. The mask bit tells whether a pixel is inside the
 * layer, and the kind tells what happens to it there. The parameterized tests repeat the
 * comparison on random images for each processor path, from fixed seeds so that a failing round
 * comes up again. Progress goes through static state in ProgressLog, which has to be reset before
 * a run that reports.
 */
#include "apply/TransformationKernels.h"

#include <gtest/gtest.h>

#include "apply/CpuPath.h"

#include <random>
#include <string>
#include <vector>

#include "layers/LayerUnit.h"
#include "support/CpuPaths.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::TestImage;

// A mask held in a vector, rows in picture order.
struct Mask {
    // Declared before bits because members are initialized in declaration order and the size of
    // bits is computed from this one.
    int32_t rowBytes;
    std::vector<uint8_t> bits;
    Mask(int32_t width, int32_t height) : rowBytes(DibRowBytes(width, 1)), bits(rowBytes * height, 0) {}
    // The leftmost pixel of a byte is its highest bit: x = 10 lands in byte 1 of the row as 0x80
    // >> 2 = 0x20. x is not checked against the width, and the long-run test below relies on that
    // to set bits past the row's end.
    void Set(int32_t x, int32_t y) { bits[y * rowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
};

// The request borrows raw pointers into src, dest and mask, so all three must stay alive and keep
// their size until the call is done. For an in-place run the caller passes the source's own bytes
// as dest. The fields are filled by position, so swapping two neighbouring int32_t values here
// would still compile.
TTransformRequest Request(TestImage &src, void *dest, const Mask &mask, int32_t kind, TPixelBytes value) {
    return TTransformRequest{48,
                             src.Width,
                             src.Height,
                             src.RowStride,
                             src.Orientation,
                             src.BytesPerPixel,
                             src.Bytes.data(),
                             dest,
                             mask.bits.data(),
                             mask.rowBytes,
                             kind,
                             value};
}

// Joins only the first bpp bytes, so with 3 bytes per pixel the fourth byte of a TPixelBytes takes
// no part in a comparison.
std::string Show(TPixelBytes p, int bpp) {
    std::string s;
    for (int k = 0; k < bpp; ++k) s += (k ? "," : "") + std::to_string(p.Bytes[k]);
    return s;
}

// The tint rows follow from one factor, the pixel's largest byte divided by Value's largest byte,
// which scales Value and is then truncated. Pixel 10,20,200 with Value 10,20,30 gives 200 / 30, so
// 66.6, 133.3 and 200 become 66,133,200. Where the quotient is inexact the product can stop just
// short of a whole number: 255 * (200 / 255) ends as 199 and 3 * (1 / 3) as 0. Rounding to nearest
// instead of truncating would break those rows.
TEST(ApplyTransformation, PixelRules) {
    struct Case {
        const char *name;
        int32_t kind, bpp;
        TPixelBytes value, pixel;
        // Sets the single mask bit. tkFillOutside writes where this is false, the other known
        // kinds where it is true.
        bool inside;
        const char *expected;
    } cases[] = {
        {"tint just below 200", tkColorize, 3, PixelBytes(0, 0, 255), PixelBytes(10, 20, 200), true,
         "0,0,199"},
        {"tint exact", tkColorize, 3, PixelBytes(100, 150, 200), PixelBytes(10, 20, 200), true,
         "100,150,200"},
        {"tint with a black colour", tkColorize, 3, PixelBytes(0, 0, 0), PixelBytes(10, 20, 200), true,
         "0,0,0"},
        {"tint factor rounded to a double", tkColorize, 3, PixelBytes(3, 0, 0), PixelBytes(1, 0, 0), true,
         "0,0,0"},
        {"tint product in extended precision", tkColorize, 3, PixelBytes(3, 6, 0), PixelBytes(2, 1, 0), true,
         "0,1,0"},
        {"tint of a 32-bit pixel scales the fourth byte", tkColorize, 4, PixelBytes(50, 100, 0, 200),
         PixelBytes(0, 0, 0, 100), true, "25,50,0,100"},
        {"tint of a 24-bit pixel ignores Value's fourth byte", tkColorize, 3, PixelBytes(10, 20, 30, 255),
         PixelBytes(10, 20, 200), true, "66,133,200"},
        {"tint outside the layer", tkColorize, 3, PixelBytes(0, 0, 255), PixelBytes(10, 20, 200), false,
         "10,20,200"},
        {"fill", tkFill, 4, PixelBytes(1, 2, 3, 4), PixelBytes(10, 20, 30, 40), true, "1,2,3,4"},
        {"fill outside the layer", tkFill, 3, PixelBytes(1, 2, 3), PixelBytes(10, 20, 30), false, "10,20,30"},
        {"fill outside: a layer pixel", tkFillOutside, 3, PixelBytes(1, 2, 3), PixelBytes(10, 20, 30), true,
         "10,20,30"},
        {"fill outside: another pixel", tkFillOutside, 4, PixelBytes(1, 2, 3, 4), PixelBytes(10, 20, 30, 40),
         false, "1,2,3,4"},
        {"gray at max", tkGrayMax, 3, PixelBytes(0, 0, 0), PixelBytes(30, 90, 60), true, "90,90,90"},
        {"gray at max, fourth byte counts", tkGrayMax, 4, PixelBytes(0, 0, 0), PixelBytes(30, 90, 60, 255),
         true, "255,255,255,255"},
        {"gray outside the layer", tkGrayMax, 3, PixelBytes(0, 0, 0), PixelBytes(30, 90, 60), false,
         "30,90,60"},
        {"unknown kind changes nothing", 9, 3, PixelBytes(1, 2, 3), PixelBytes(30, 90, 60), true, "30,90,60"},
    };
    for (const auto &c : cases) {
        // The destination is separate from the source, so the reference call further down still
        // reads the unchanged pixel.
        TestImage src(1, 1, c.bpp), dst(1, 1, c.bpp);
        src.Set(0, 0, c.pixel);
        Mask mask(1, 1);
        if (c.inside) mask.Set(0, 0);
        const TTransformRequest r = Request(src, dst.Bytes.data(), mask, c.kind, c.value);
        ASSERT_EQ(ApplyTransformation(&r, nullptr), Status::Ok) << c.name;
        EXPECT_EQ(Show(dst.Get(0, 0), c.bpp), c.expected) << c.name;
        TestImage ref(1, 1, c.bpp);
        const TTransformRequest rr = Request(src, ref.Bytes.data(), mask, c.kind, c.value);
        ASSERT_EQ(ApplyTransformationReference(&rr, nullptr), Status::Ok) << c.name;
        EXPECT_EQ(Show(ref.Get(0, 0), c.bpp), c.expected) << c.name << " (reference)";
    }
}

// With no bit set, the kinds that act inside the layer must still copy the source to the
// destination, while tkFillOutside writes value over the whole image. The second half gives both
// fills the same partly set mask: each pixel must be filled by exactly one of them and copied by
// the other.
TEST(ApplyTransformation, EmptyMaskAndComplementaryFills) {
    std::mt19937 rng(2);
    // A width of 13 gives each mask row one full byte and one with only five pixels in it.
    TestImage src(13, 5, 3);
    src.FillRandom(rng);
    const TPixelBytes value = PixelBytes(7, 8, 9);
    Mask empty(13, 5), some(13, 5);
    // The pattern shifts from row to row: row 0 sets x = 0, 3, 6, 9, 12 and row 1 sets x = 2, 5,
    // 8, 11. Taking the mask of a neighbouring row would therefore show.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            if ((x + y) % 3 == 0) some.Set(x, y);
    for (int32_t kind : {tkColorize, tkFill, tkFillOutside, tkGrayMax}) {
        TestImage dst(13, 5, 3);
        const TTransformRequest r = Request(src, dst.Bytes.data(), empty, kind, value);
        ASSERT_EQ(ApplyTransformation(&r, nullptr), Status::Ok);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(Show(dst.Get(x, y), 3), Show(kind == tkFillOutside ? value : src.Get(x, y), 3))
                    << "kind " << kind << " (" << x << ", " << y << ")";
    }
    TestImage fill(13, 5, 3), outside(13, 5, 3);
    const TTransformRequest r1 = Request(src, fill.Bytes.data(), some, tkFill, value);
    const TTransformRequest r2 = Request(src, outside.Bytes.data(), some, tkFillOutside, value);
    ASSERT_EQ(ApplyTransformation(&r1, nullptr), Status::Ok);
    ASSERT_EQ(ApplyTransformation(&r2, nullptr), Status::Ok);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
            const bool layer = (x + y) % 3 == 0;
            EXPECT_EQ(Show(fill.Get(x, y), 3), Show(layer ? value : src.Get(x, y), 3)) << x << ", " << y;
            EXPECT_EQ(Show(outside.Get(x, y), 3), Show(layer ? src.Get(x, y) : value, 3)) << x << ", " << y;
        }
}

TEST(ApplyTransformation, RefusedRequestsWriteNothing) {
    TestImage src(2, 2), dst(2, 2);
    dst.Fill(PixelBytes(5, 5, 5));
    Mask mask(2, 2);
    // With a clear mask this kind would turn the whole destination into 1,1,1 if it ran, so a
    // pixel still at 5,5,5 shows that the refusal came before any write to it.
    const TTransformRequest good = Request(src, dst.Bytes.data(), mask, tkFillOutside, PixelBytes(1, 1, 1));
    struct Case {
        const char *name;
        TTransformRequest r;
    } cases[] = {{"no mask", good},
                 {"no source", good},
                 {"no destination", good},
                 {"two bytes per pixel", good},
                 {"no rows", good}};
    // Each index refers to the row of the same position in cases, so the names and these edits
    // have to be kept in step.
    cases[0].r.LayerBits = nullptr;
    cases[1].r.SourceBits = nullptr;
    cases[2].r.DestBits = nullptr;
    cases[3].r.BytesPerPixel = 2;
    cases[4].r.Height = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(ApplyTransformation(&c.r, nullptr), Status::BadArgument) << c.name;
        EXPECT_EQ(ApplyTransformationReference(&c.r, nullptr), Status::BadArgument) << c.name;
        EXPECT_EQ(Show(dst.Get(1, 1), 3), "5,5,5") << c.name;
    }
    EXPECT_EQ(ApplyTransformation(nullptr, nullptr), Status::BadArgument);
}

// Progress is reported once per row, after the row is written. A callback that cancels therefore
// stops the work between rows and keeps what is already done.
TEST(ApplyTransformation, ProgressAndCancellation) {
    TestImage src(3, 4, 3, 1), dst(3, 4, 3, 1);
    src.Fill(PixelBytes(1, 1, 1));
    Mask mask(3, 4);
    const TTransformRequest r = Request(src, dst.Bytes.data(), mask, tkFillOutside, PixelBytes(9, 9, 9));
    ProgressLog::Reset();
    ASSERT_EQ(ApplyTransformation(&r, ProgressLog::Callback), Status::Ok);
    // Four rows give 1/4, 2/4, 3/4 and 4/4, which a double holds exactly, so comparing for
    // equality is sound.
    EXPECT_EQ(ProgressLog::Values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    // The first run left 9,9,9 everywhere. Without this refill the check that later rows stay
    // untouched could not tell the two runs apart.
    dst.Fill(PixelBytes(0, 0, 0));
    // The second report asks to cancel: rows 0 and 1 are written by then, row 2 is not.
    ProgressLog::Reset(2);
    EXPECT_EQ(ApplyTransformation(&r, ProgressLog::Callback), Status::Cancelled);
    EXPECT_EQ(ProgressLog::Values.size(), 2u);
    EXPECT_EQ(Show(dst.Get(2, 1), 3), "9,9,9") << "the cancelled row is written";
    EXPECT_EQ(Show(dst.Get(0, 2), 3), "0,0,0") << "later rows are not";
}

// Every kernel path this processor supports against the reference.
class TransformationPath : public OnEachCpuPath {};

// Supplies the parameter for the TEST_P bodies below; without it they would not run for any path.
INSTANTIATE_TEST_SUITE_P(Paths, TransformationPath, kEveryCpuPath, CpuPathParamName);

// Widths reach past several of the widest vector blocks.
TEST_P(TransformationPath, KernelsMatchTheReference) {
    std::mt19937 rng(8);
    for (int round = 0; round < 200; ++round) {
        // The first 120 rounds stay at 1 to 40 pixels, where short rows and leftovers dominate,
        // and the remaining 80 go up to 140.
        const int32_t w = 1 + static_cast<int32_t>(rng() % (round < 120 ? 40 : 140));
        const int32_t h = 1 + static_cast<int32_t>(rng() % 6);
        const int32_t bpp = 3 + static_cast<int32_t>(rng() % 2);
        const int32_t orientation = static_cast<int32_t>(rng() % 3);
        // The row is rounded up to a multiple of 4 bytes and sometimes gets 4 more: w = 5 with 3
        // bytes per pixel needs 15 bytes and gets 16 or 20. The kernels thus have to follow the
        // stride and not work it out from the width.
        const int32_t stride = (w * bpp + 3) / 4 * 4 + 4 * static_cast<int32_t>(rng() % 2);
        const int32_t kind = static_cast<int32_t>(rng() % 5);
        const bool inPlace = rng() % 2 == 0;
        TestImage src(w, h, bpp, orientation, stride);
        src.FillRandom(rng);
        Mask mask(w, h);
        const int density = static_cast<int>(rng() % 3);  // empty, sparse, dense
        // Density 2 sets about seven pixels in eight, density 1 about one in four, and density 0
        // sets none and draws no random numbers.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (density == 2 ? rng() % 8 != 0 : density == 1 && rng() % 4 == 0) mask.Set(x, y);
        // Inside braces the four draws are evaluated from left to right, so the seed gives the
        // same value with any conforming compiler. Function arguments would not promise that
        // order.
        const TPixelBytes value{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                 static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())}};
        // In place the result lands in the source itself; otherwise in a
        // destination holding other bytes.
        TestImage fast = src;
        if (!inPlace) fast.FillRandom(rng);
        // Copied after the refill so that both destinations start out equal, bytes that belong to
        // no pixel included. Otherwise the comparison of whole buffers below would fail on bytes
        // neither function writes.
        TestImage ref = fast;
        // In place, each function reads and overwrites its own copy of the source. Sharing one
        // image would hand the second call the first one's result.
        TTransformRequest a = Request(inPlace ? fast : src, fast.Bytes.data(), mask, kind, value);
        TTransformRequest b = Request(inPlace ? ref : src, ref.Bytes.data(), mask, kind, value);
        ASSERT_EQ(ApplyTransformation(&a, nullptr), Status::Ok);
        ASSERT_EQ(ApplyTransformationReference(&b, nullptr), Status::Ok);
        // Compares the buffers whole, so a stray write into the space between rows fails as well
        // as a wrong pixel.
        EXPECT_EQ(fast.Bytes, ref.Bytes)
            << "round " << round << " kind " << kind << " " << w << "x" << h << " bpp " << bpp
            << " orientation " << orientation << " in place " << inPlace;
    }
}

// Masks of long clear stretches between set and mixed ones, so that runs of
// clear mask bytes of every length meet partly set bytes and the row's end.
TEST_P(TransformationPath, KernelsMatchTheReferenceAcrossLongClearRuns) {
    std::mt19937 rng(21);
    // Mostly widths on or beside a multiple of 8: 63 ends one pixel short of a full mask byte, 64
    // on its edge and 65 one pixel into the next.
    const int32_t widths[] = {9, 63, 64, 65, 72, 73, 137, 300};
    for (int32_t w : widths)
        for (int32_t bpp = 3; bpp <= 4; ++bpp)
            for (int32_t kind = tkColorize; kind <= tkGrayMax; ++kind)
                for (int inPlace = 0; inPlace < 2; ++inPlace) {
                    const int32_t h = 3;
                    TestImage src(w, h, bpp, 0, (w * bpp + 3) / 4 * 4);
                    src.FillRandom(rng);
                    Mask mask(w, h);
                    for (int32_t y = 0; y < h; ++y) {
                        // A third of the rows start with a stretch at x = 0, the others after a
                        // gap of up to 149 pixels. A gap wider than the image leaves the row
                        // entirely clear.
                        int32_t x =
                            static_cast<int32_t>(rng() % 3) == 0 ? 0 : static_cast<int32_t>(rng() % 150);
                        while (x < w) {
                            const int32_t stretch = 1 + static_cast<int32_t>(rng() % 20);
                            const bool solid = rng() % 2 == 0;
                            for (int32_t i = 0; i < stretch && x < w; ++i, ++x)
                                if (solid || rng() % 2 == 0) mask.Set(x, y);
                            // Up to 149 clear pixels, which can span 18 whole mask bytes. The next
                            // stretch starts at any bit position, so the byte that ends the run is
                            // often only partly set.
                            x += static_cast<int32_t>(rng() % 150);
                        }
                    }
                    // Set bits past the row's end belong to no pixel.
                    for (int32_t x = w; x < mask.rowBytes * 8; ++x) mask.Set(x, 1);
                    const TPixelBytes value{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                             static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())}};
                    TestImage fast = src;
                    if (inPlace == 0) fast.FillRandom(rng);
                    TestImage ref = fast;
                    TTransformRequest a = Request(inPlace ? fast : src, fast.Bytes.data(), mask, kind, value);
                    TTransformRequest b = Request(inPlace ? ref : src, ref.Bytes.data(), mask, kind, value);
                    ASSERT_EQ(ApplyTransformation(&a, nullptr), Status::Ok);
                    ASSERT_EQ(ApplyTransformationReference(&b, nullptr), Status::Ok);
                    // In place, source pixels skipped over a clear run must survive unchanged;
                    // otherwise they must have been copied over the random bytes.
                    EXPECT_EQ(fast.Bytes, ref.Bytes)
                        << "width " << w << " bpp " << bpp << " kind " << kind << " in place " << inPlace;
                }
}

}  // namespace
}  // namespace tintora
