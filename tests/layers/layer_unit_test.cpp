/*
 * Checks how layers, bitmaps of one bit per pixel, are allocated, marked and thinned. OwnedLayer
 * holds a layer for the length of a scope and turns pixel positions into bits and back, so that
 * cases can be written as lists of x values. Thinning is tested first on small rows worked out by
 * hand, then on random layers against ThinLayerReference and against ThinReference, a plain scan
 * over vectors of bool. Thinning works in place, so these comparisons start from two equal copies
 * of the same pixels.
 */
#include "layers/LayerUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "support/Regions.h"

namespace tintora {
namespace {

// A layer that releases itself, so a failing assertion leaks nothing.
struct OwnedLayer {
    // Released by the destructor, while an implicit copy would share Bits and release them a
    // second time. Hand an OwnedLayer on by reference.
    TLayerBitmap L{};
    OwnedLayer(int32_t w, int32_t h) { AllocLayer(w, h, L); }
    ~OwnedLayer() { FreeLayer(L); }
    // Valid for rows 0 to Height - 1 of an allocated layer; nothing is checked here.
    uint8_t *Row(int32_t y) { return L.Bits + y * L.RowBytes; }
    void SetPixels(int32_t y, const std::vector<int> &xs) {
        // The leftmost pixel is the highest bit of its byte: x = 10 goes to byte 1 with mask 0x80
        // >> 2, which is 0x20. Bits are only added, so repeated calls accumulate.
        for (int x : xs) Row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::vector<int> Pixels(int32_t y) {
        std::vector<int> xs;
        // Runs over the padded row and not just the width, so a bit set in the padding appears in
        // the list and fails the comparison.
        for (int x = 0; x < L.RowBytes * 8; ++x)
            if (LayerBit(Row(y), x)) xs.push_back(x);
        return xs;
    }
};

// Turns a list into text, so that a failing comparison prints the pixels of both sides.
std::string Show(const std::vector<int> &xs) {
    std::string s = "{";
    for (int x : xs) s += std::to_string(x) + " ";
    return s + "}";
}

TEST(AllocLayer, SizesAndFailures) {
    const long live = platform::LiveBlocks();
    // Rows take whole 32-bit words: 33 pixels need two words, 8 bytes, and 32 pixels fit in one.
    // RowBytes is expected even when the allocation is refused, so a width of 4 with height 0
    // still gives 4.
    const struct {
        const char *name;
        int32_t w, h;
        bool ok;
        int32_t rowBytes;
    } cases[] = {
        {"33 x 2", 33, 2, true, 8},           {"1 x 1", 1, 1, true, 4},
        {"32 x 3", 32, 3, true, 4},           {"width 0", 0, 4, false, 0},
        {"height 0", 4, 0, false, 4},         {"negative width", -5, 2, false, 0},
        {"negative height", 8, -1, false, 4},
    };
    for (const auto &c : cases) {
        // Starts with wrong values and a Bits pointer that is not null, so a field that AllocLayer
        // leaves alone on a failing path is noticed.
        TLayerBitmap layer{1, 1, 1, reinterpret_cast<uint8_t *>(&layer)};
        EXPECT_EQ(AllocLayer(c.w, c.h, layer), c.ok) << c.name;
        EXPECT_EQ(layer.Width, c.w) << c.name;
        EXPECT_EQ(layer.Height, c.h) << c.name;
        EXPECT_EQ(layer.RowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(layer.Bits != nullptr, c.ok) << c.name;
        if (layer.Bits != nullptr) {
            for (int32_t i = 0; i < c.h * c.rowBytes; ++i)
                ASSERT_EQ(layer.Bits[i], 0) << c.name << " byte " << i;
        }
        FreeLayer(layer);
        EXPECT_EQ(layer.Bits, nullptr) << c.name;
        // A second release must do nothing, which works because the first one sets Bits to null.
        FreeLayer(layer);
        EXPECT_EQ(platform::LiveBlocks(), live) << c.name;
    }

    // When memory runs out the sizes are still filled in and only Bits stays null, the same result
    // as for a refused size.
    platform::FailAllocationAt(1);
    TLayerBitmap layer{};
    EXPECT_FALSE(AllocLayer(33, 2, layer));
    EXPECT_EQ(layer.Bits, nullptr);
    EXPECT_EQ(layer.RowBytes, 8);
    platform::FailAllocationAt(0);
    EXPECT_EQ(platform::LiveBlocks(), live);
}

TEST(MarkLayer, RectanglesRegionsAndClearing) {
    {
        OwnedLayer l(16, 2);
        // Right and Bottom are exclusive: pixels 3 to 10 of row 0 are set, which is 0x1F for 3 to
        // 7 and 0xE0 for 8 to 10.
        const TRect r{3, 0, 11, 1};
        MarkLayer(l.L, &r, nullptr, true);
        EXPECT_EQ(l.Row(0)[0], 0x1F);
        EXPECT_EQ(l.Row(0)[1], 0xE0);
        EXPECT_EQ(l.Row(0)[2], 0x00);
        EXPECT_EQ(l.Row(1)[0], 0x00) << "row outside the rectangle";
    }
    {
        OwnedLayer l(20, 3);
        // A null rectangle means the whole layer. Its 20 pixels end in the middle of byte 2, hence
        // 0xF0 there and nothing in byte 3.
        MarkLayer(l.L, nullptr, nullptr, true);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(l.Row(y)[0], 0xFF) << y;
            EXPECT_EQ(l.Row(y)[1], 0xFF) << y;
            EXPECT_EQ(l.Row(y)[2], 0xF0) << "padding stays clear, row " << y;
            EXPECT_EQ(l.Row(y)[3], 0x00) << y;
        }
        // Clears pixels 5 to 13 of row 1. Pixels 0 to 4 remain as 0xF8 and pixels 14 and 15 as
        // 0x03.
        const TRect r{5, 1, 14, 2};
        MarkLayer(l.L, &r, nullptr, false);
        EXPECT_EQ(l.Row(1)[0], 0xF8);
        EXPECT_EQ(l.Row(1)[1], 0x03);
        EXPECT_EQ(l.Row(0)[0], 0xFF) << "neighbouring rows keep their bits";
        EXPECT_EQ(l.Row(2)[1], 0xFF);

        // The region holds pixels 8 and 9 of row 0 alone, so 18 of that row's 20 pixels stay
        // although the rectangle covers everything.
        const auto region = test::Region::Rect(8, 0, 10, 1);
        const TRect all{0, 0, 20, 3};
        MarkLayer(l.L, &all, region.Handle(), false);
        EXPECT_EQ(l.Pixels(0).size(), 18u) << "only the region's pixels are cleared";
        EXPECT_FALSE(LayerBit(l.Row(0), 8));
        EXPECT_FALSE(LayerBit(l.Row(0), 9));
        EXPECT_TRUE(LayerBit(l.Row(0), 10));
    }
    {
        OwnedLayer l(10, 2);
        const TRect r{-4, -1, 40, 9};
        MarkLayer(l.L, &r, nullptr, true);
        EXPECT_EQ(Show(l.Pixels(1)), Show({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "clipped to the layer";
        // Left is above Right, so the rectangle holds no pixel and must not be taken as running
        // from 3 to 7.
        const TRect empty{7, 0, 3, 2};
        MarkLayer(l.L, &empty, nullptr, false);
        EXPECT_EQ(l.Pixels(0).size(), 10u) << "empty rectangle";
    }
    // A layer without Bits and with zero sizes must be accepted and left alone; getting past the
    // call is the whole test.
    TLayerBitmap none{};
    MarkLayer(none, nullptr, nullptr, true);
}

// One row of pixels before and after thinning. The window is thin + 1 pixels long: from each start
// inside rect, a window that is fully set is cleared, and the scan goes on with what is left.
struct ThinCase {
    const char *name;
    int32_t width;  // layer width
    std::vector<int> set;
    uint8_t thin;
    TRect rect;
    std::vector<int> expected;
};

TEST(ThinLayer, Runs) {
    // With thin 2, pixels 0 to 6 lose 0 to 2 and then 3 to 5, and 6 stays because no full window
    // starts there. Only the start has to lie in the rectangle: with Right at 4 the window from 3
    // still clears 3, 4 and 5. With Left at 2, the run 0 to 4 loses 2 to 4 and keeps 0 and 1.
    const ThinCase cases[] = {
        {"first seven pixels", 16, {0, 1, 2, 3, 4, 5, 6}, 2, {0, 0, 16, 1}, {6}},
        {"run across a byte boundary", 16, {6, 7, 8, 9, 10}, 2, {0, 0, 16, 1}, {9, 10}},
        {"a pair survives", 16, {0, 1}, 2, {0, 0, 16, 1}, {0, 1}},
        {"isolated pixels survive", 16, {0, 2, 4, 15}, 2, {0, 0, 16, 1}, {0, 2, 4, 15}},
        {"run of exactly three", 16, {3, 4, 5}, 2, {0, 0, 16, 1}, {}},
        {"run of nine in pieces", 16, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, {0, 0, 16, 1}, {}},
        {"pixels past the layer count as clear", 10, {7, 8, 9}, 2, {0, 0, 10, 1}, {}},
        {"run at the layer end too short", 10, {8, 9}, 2, {0, 0, 10, 1}, {8, 9}},
        {"window reaches beyond Right", 16, {3, 4, 5, 6}, 2, {0, 0, 4, 1}, {6}},
        {"run starting left of the rectangle", 16, {0, 1, 2, 3, 4}, 2, {2, 0, 16, 1}, {0, 1}},
        {"width 0 clears every pixel", 16, {1, 5, 6}, 0, {0, 0, 16, 1}, {}},
        {"width 4", 24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 4, {0, 0, 24, 1}, {10, 11}},
        {"rectangle clipped", 16, {10, 11, 12, 13}, 2, {-5, -5, 99, 99}, {13}},
    };
    for (const auto &c : cases) {
        OwnedLayer l(c.width, 2);
        l.SetPixels(0, c.set);
        // A full second row shows whether thinning strays out of the rectangle.
        l.SetPixels(1, {0, 1, 2, 3, 4, 5, 6, 7});
        ThinLayer(l.L, &c.rect, nullptr, c.thin);
        EXPECT_EQ(Show(l.Pixels(0)), Show(c.expected)) << c.name;
        // The last case reaches past row 1, where thinning does change the pixels, so the check is
        // skipped for it.
        if (c.rect.Bottom <= 1) {
            EXPECT_EQ(l.Pixels(1).size(), 8u) << c.name << ": row outside the rectangle";
        }
    }
}

TEST(ThinLayer, RegionTestsTheFirstPixelOnly) {
    OwnedLayer l(16, 1);
    l.SetPixels(0, {2, 3, 4, 5, 6, 7, 8});
    // Only x = 3 may start a window. It clears 3, 4 and 5 although 4 and 5 are outside the region,
    // while 2 and 6 may not start one and stay.
    const auto region = test::Region::Rect(3, 0, 4, 1);
    ThinLayer(l.L, nullptr, region.Handle(), 2);
    EXPECT_EQ(Show(l.Pixels(0)), Show({2, 6, 7, 8}));
}

// Rows mixing long runs, long gaps and noise at the given density, so that
// whole clear and whole set bytes and words occur next to partial ones.
void FillRandomLayer(OwnedLayer &l, std::mt19937 &rng, int density) {
    for (int32_t y = 0; y < l.L.Height; ++y) {
        int32_t x = 0;
        while (x < l.L.Width) {
            const int32_t stretch = 1 + static_cast<int32_t>(rng() % 90);
            const int mode = static_cast<int>(rng() % 3);
            for (int32_t i = 0; i < stretch && x < l.L.Width; ++i, ++x) {
                // Mode 0 is noise, mode 1 a set run and mode 2 a gap. The two extremes are exact:
                // density 0 leaves the layer clear in every mode, and density 100 sets every
                // pixel.
                const bool set = mode == 0   ? static_cast<int>(rng() % 100) < density
                                 : mode == 1 ? density > 0
                                             : density == 100;
                if (set) l.SetPixels(y, {x});
            }
        }
    }
}

// Both layers must have the same size, as only the first one's is used. The padding is compared
// too, and a failed assertion leaves this function but not the calling test.
void ExpectSameLayer(OwnedLayer &a, OwnedLayer &b, const std::string &name) {
    for (int32_t i = 0; i < a.L.Height * a.L.RowBytes; ++i)
        ASSERT_EQ(a.L.Bits[i], b.L.Bits[i])
            << name << ": row " << i / a.L.RowBytes << " byte " << i % a.L.RowBytes;
}

TEST(ThinLayer, WordScanMatchesThePixelScan) {
    std::mt19937 rng(11);
    const int densities[] = {0, 3, 30, 60, 90, 100};
    // The widths lie on and next to the byte and word limits, where the last partial word is
    // handled differently from whole ones.
    const int32_t widths[] = {1, 7, 8, 9, 31, 32, 33, 64, 65, 200, 517};
    for (int density : densities)
        for (int32_t w : widths)
            for (int thin : {0, 1, 2, 3, 4, 6, 7, 8})
                for (int shape = 0; shape < 4; ++shape) {
                    OwnedLayer a(w, 3), b(w, 3);
                    FillRandomLayer(a, rng, density);
                    std::memcpy(b.L.Bits, a.L.Bits, static_cast<size_t>(3 * a.L.RowBytes));
                    const int32_t left = static_cast<int32_t>(rng() % w);
                    // Right is at least Left + 1 and at most w, so the inner rectangle is never
                    // empty and never leaves the layer.
                    const int32_t right = left + 1 + static_cast<int32_t>(rng() % (w - left));
                    const TRect inner{left, 1, right, 3};
                    const TRect outer{-3, -1, w + 5, 9};
                    const auto region = test::Region::Rect(left / 2, 0, right, 2);
                    // Shape 0 passes neither limit, 1 a rectangle inside the layer, 2 one that
                    // sticks out on all sides, and 3 a region alone.
                    const TRect *rect = shape == 1 ? &inner : shape == 2 ? &outer : nullptr;
                    const TRegionHandle handle = shape == 3 ? region.Handle() : nullptr;
                    ThinLayer(a.L, rect, handle, static_cast<uint8_t>(thin));
                    ThinLayerReference(b.L, rect, handle, static_cast<uint8_t>(thin));
                    ExpectSameLayer(a, b,
                                    "density " + std::to_string(density) + ", width " + std::to_string(w) +
                                        ", thin " + std::to_string(thin) + ", shape " +
                                        std::to_string(shape));
                }
}

#if !defined(_WIN32)
TEST(ThinLayer, WordScanMatchesThePixelScanInScatteredRegions) {
    std::mt19937 rng(13);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 300);
        const int density = static_cast<int>(rng() % 101);
        const int thin = static_cast<int>(rng() % 5);
        // With 1 the remainder is always 0 and the region is empty; with 8 about seven pixels in
        // eight belong to it.
        const unsigned holes = 1 + rng() % 8;
        const auto salt = static_cast<unsigned>(rng());
        OwnedLayer a(w, 4), b(w, 4);
        FillRandomLayer(a, rng, density);
        std::memcpy(b.L.Bits, a.L.Bits, static_cast<size_t>(4 * a.L.RowBytes));
        const auto region = test::Region::Predicate([&](int32_t x, int32_t y) {
            // The answer depends only on x, y and the round's salt, so both scans see the same
            // region however often and in whatever order they ask. Unsigned arithmetic wraps
            // around, which makes the large products well defined.
            return ((static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u) ^ salt) %
                       holes !=
                   0;
        });
        const int32_t left = static_cast<int32_t>(rng() % w);
        const TRect r{left, 0, left + 1 + static_cast<int32_t>(rng() % (w - left)), 4};
        ThinLayer(a.L, &r, region.Handle(), static_cast<uint8_t>(thin));
        ThinLayerReference(b.L, &r, region.Handle(), static_cast<uint8_t>(thin));
        ExpectSameLayer(a, b, "round " + std::to_string(round));
    }
}

// The straightforward reading: every x tests its whole window.
void ThinReference(std::vector<std::vector<bool>> &rows, int32_t width, TRect r,
                   const std::vector<std::vector<bool>> &region, int span) {
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            if (!region[y][x]) continue;
            bool all = true;
            // The width is tested before the pixel is read, so a window over the end of the row
            // counts as not full and never reads past the vector.
            for (int i = 0; i < span; ++i) all = all && x + i < width && rows[y][x + i];
            if (all)
                for (int i = 0; i < span; ++i) rows[y][x + i] = false;
        }
}

TEST(ThinLayer, MatchesTheReferenceOnRandomLayers) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 70);
        const int32_t h = 1 + static_cast<int32_t>(rng() % 4);
        // Counts the whole window, so ThinLayer gets span - 1 below.
        const int span = 1 + static_cast<int>(rng() % 6);
        const int density = 40 + static_cast<int>(rng() % 60);
        const bool useRegion = rng() % 2 == 0;
        // The region starts full and gets holes only when it is used, so the plain scan needs no
        // separate path for a null handle.
        std::vector<std::vector<bool>> bits(h, std::vector<bool>(w)), region(h, std::vector<bool>(w, true));
        OwnedLayer l(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bits[y][x] = static_cast<int>(rng() % 100) < density;
                if (bits[y][x]) l.SetPixels(y, {x});
                if (useRegion) region[y][x] = rng() % 4 != 0;
            }
        const int32_t left = static_cast<int32_t>(rng() % w), top = static_cast<int32_t>(rng() % h);
        const TRect r{left, top, left + 1 + static_cast<int32_t>(rng() % (w - left)),
                      top + 1 + static_cast<int32_t>(rng() % (h - top))};
        const auto handle = test::Region::Predicate([&](int32_t x, int32_t y) { return region[y][x]; });
        ThinLayer(l.L, &r, useRegion ? handle.Handle() : nullptr, static_cast<uint8_t>(span - 1));
        ThinReference(bits, w, r, region, span);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(LayerBit(l.Row(y), x), bits[y][x])
                    << "round " << round << " (" << x << ", " << y << ")";
            // The plain scan has no padding, so those bits are checked here on their own.
            for (int x = w; x < l.L.RowBytes * 8; ++x) ASSERT_FALSE(LayerBit(l.Row(y), x)) << "padding";
        }
    }
}

// Taking some of the pixels thinning left out of the layer, thinning it again
// clears the very same windows: what is left is the first result less those
// pixels. Later passes of the JPEG filter rely on it in place.
TEST(ThinLayer, LeavingOutPixelsItKeptClearsTheSameWindows) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 300);
        const int density = 30 + static_cast<int>(rng() % 71);
        const auto thin = static_cast<uint8_t>(rng() % 8);
        const int leaveOut = 1 + static_cast<int>(rng() % 100);  // percent of the kept pixels
        const bool useRegion = rng() % 2 == 0;
        const auto salt = static_cast<unsigned>(rng());
        const auto region = test::Region::Predicate([&](int32_t x, int32_t y) {
            return ((static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u) ^ salt) %
                       5 !=
                   0;
        });
        const int32_t left = static_cast<int32_t>(rng() % w);
        const TRect r{left, 0, left + 1 + static_cast<int32_t>(rng() % (w - left)), 4};
        OwnedLayer first(w, 4), kept(w, 4), second(w, 4);
        FillRandomLayer(first, rng, density);
        const auto bytes = static_cast<size_t>(4 * first.L.RowBytes);
        std::memcpy(kept.L.Bits, first.L.Bits, bytes);
        // From here kept is the first result, while second goes back to the unthinned pixels.
        ThinLayer(kept.L, &r, useRegion ? region.Handle() : nullptr, thin);
        std::memcpy(second.L.Bits, first.L.Bits, bytes);
        for (int32_t y = 0; y < 4; ++y)
            for (int x : kept.Pixels(y))
                if (static_cast<int>(rng() % 100) < leaveOut) {
                    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
                    // The pixel leaves both layers, the input of the second thinning and the
                    // result expected from it.
                    second.Row(y)[x >> 3] &= static_cast<uint8_t>(~bit);
                    kept.Row(y)[x >> 3] &= static_cast<uint8_t>(~bit);
                }
        // A cleared window contains no kept pixel, so leaving kept ones out breaks none, and fewer
        // set pixels cannot make a new one. With thin 2, pixels 0 to 6 keep 6; without it, 0 to 5
        // still go as two windows and nothing remains in either layer.
        ThinLayer(second.L, &r, useRegion ? region.Handle() : nullptr, thin);
        ExpectSameLayer(second, kept, "round " + std::to_string(round));
    }
}

#endif

}  // namespace
}  // namespace tintora
