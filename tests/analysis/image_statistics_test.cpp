#include "analysis/ImageStatistics.h"

#include <gtest/gtest.h>

#include "apply/CpuPath.h"
#include "apply/VectorTables.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/CpuPaths.h"
#include "support/TestImages.h"

namespace tintora {
namespace {

using test::TestImage;

std::string Str(TPixelBytes p, int count = 4) {
    std::string s;
    for (int k = 0; k < count; ++k) s += (k ? "," : "") + std::to_string(p.Bytes[k]);
    return s;
}

// Compares the first `count` bytes.
::testing::AssertionResult SameBytes(TPixelBytes a, TPixelBytes b, int count) {
    for (int k = 0; k < count; ++k)
        if (a.Bytes[k] != b.Bytes[k])
            return ::testing::AssertionFailure() << Str(a, count) << " vs " << Str(b, count);
    return ::testing::AssertionSuccess();
}

// One row of pixels, given as 3 or 4 bytes each.
TestImage RowImage(const std::vector<TPixelBytes> &pixels, int bpp, int orientation = 1) {
    TestImage img(static_cast<int32_t>(pixels.size()), 1, bpp, orientation);
    for (size_t x = 0; x < pixels.size(); ++x) img.Set(static_cast<int32_t>(x), 0, pixels[x]);
    return img;
}

TEST(ImageStatistics, ChannelOrderClass) {
    struct Case {
        uint8_t b0, b1, b2;
        int32_t expected;
    };
    const Case cases[] = {{10, 10, 10, 1}, {9, 9, 5, 1}, {9, 5, 5, 1}, {3, 1, 2, 2}, {9, 5, 9, 2},
                          {2, 3, 1, 3},    {5, 9, 9, 4}, {2, 1, 3, 5}, {5, 5, 9, 5}, {1, 2, 3, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(ChannelOrderClass(c.b0, c.b1, c.b2), c.expected)
            << int(c.b0) << "," << int(c.b1) << "," << int(c.b2);
}

// Every ordering of three bytes, ties included (values 0..3 reach all of
// them), against the rules read in order: the first that holds names the class.
TEST(ImageStatistics, ChannelOrderClassEveryOrdering) {
    for (int b0 = 0; b0 < 4; ++b0)
        for (int b1 = 0; b1 < 4; ++b1)
            for (int b2 = 0; b2 < 4; ++b2) {
                const int32_t expected = b0 >= b1 && b1 >= b2   ? 1
                                         : b0 >= b2 && b2 >= b1 ? 2
                                         : b1 >= b0 && b0 >= b2 ? 3
                                         : b1 >= b2 && b2 >= b0 ? 4
                                         : b2 >= b0 && b0 >= b1 ? 5
                                                                : 6;
                EXPECT_EQ(ChannelOrderClass(static_cast<uint8_t>(b0), static_cast<uint8_t>(b1),
                                            static_cast<uint8_t>(b2)),
                          expected)
                    << b0 << "," << b1 << "," << b2;
            }
}

// Equal sums: the pixel met first in scan order wins, and scan order follows
// picture rows whatever the orientation (row 0 is the last row in memory
// when Orientation is 0).
TEST(ImageStatistics, TiesGoToTheFirstPixelInScanOrder) {
    for (int orientation : {0, 1}) {
        TestImage img(2, 2, 3, orientation);
        img.Fill(PixelBytes(100, 100, 100));
        img.Set(1, 0, PixelBytes(10, 20, 240));  // sum 270, row 0
        img.Set(0, 1, PixelBytes(240, 20, 10));  // sum 270, row 1, first in memory for 0
        img.Set(1, 1, PixelBytes(5, 5, 7));      // sum 17
        img.Set(0, 0, PixelBytes(7, 5, 5));      // sum 17, first pixel
        TImageInfo info = img.Info();
        TPixelBytes bright = FilledPixel(1), dark = FilledPixel(2);
        FindExtremePixels(info, nullptr, 1, 1, false, false, bright, dark);
        EXPECT_TRUE(SameBytes(bright, PixelBytes(10, 20, 240), 3)) << "orientation " << orientation;
        EXPECT_TRUE(SameBytes(dark, PixelBytes(7, 5, 5), 3)) << "orientation " << orientation;
    }
}

// The lists keep the Count most extreme candidates, earlier ones ahead of
// later ones with the same sum: the same as a stable sort by sum.
TEST(ImageStatistics, FindExtremePixelsMatchesAStableRanking) {
    std::mt19937 rng(7);
    for (int bpp : {3, 4})
        for (int orientation : {0, 1})
            for (int exclude = 0; exclude < 2; ++exclude)
                for (int count : {1, 2, 5, 50, 100}) {
                    TestImage img(13, 11, bpp, orientation);
                    // Few distinct values give many equal sums and clipped bytes.
                    const uint8_t levels[] = {0, 1, 2, 3, 254, 255};
                    for (int y = 0; y < img.Height; ++y)
                        for (int x = 0; x < img.Width; ++x) {
                            TPixelBytes p;
                            for (auto &b : p.Bytes) b = levels[rng() % 6];
                            img.Set(x, y, p);
                        }
                    struct Cand {
                        TPixelBytes p;
                        int sum;
                    };
                    std::vector<Cand> brightC, darkC;
                    for (int y = 0; y < img.Height; ++y)
                        for (int x = 0; x < img.Width; ++x) {
                            TPixelBytes p = img.Get(x, y);
                            int sum = 0;
                            bool has255 = false, has0 = false;
                            for (int k = 0; k < bpp; ++k) {
                                sum += p.Bytes[k];
                                has255 |= p.Bytes[k] == 255;
                                has0 |= p.Bytes[k] == 0;
                            }
                            if (!(exclude && has255)) brightC.push_back({p, sum});
                            if (!(exclude && has0)) darkC.push_back({p, sum});
                        }
                    std::stable_sort(brightC.begin(), brightC.end(),
                                     [](const Cand &a, const Cand &b) { return a.sum > b.sum; });
                    std::stable_sort(darkC.begin(), darkC.end(),
                                     [](const Cand &a, const Cand &b) { return a.sum < b.sum; });
                    TPixelBytes bright = PixelBytes(9, 9, 9, 9), dark = PixelBytes(8, 8, 8, 8);
                    TImageInfo info = img.Info();
                    FindExtremePixels(info, nullptr, static_cast<uint16_t>(count),
                                      static_cast<uint16_t>(count), exclude != 0, exclude != 0, bright, dark);
                    const std::string name = "bpp " + std::to_string(bpp) + " orientation " +
                                             std::to_string(orientation) + " exclude " +
                                             std::to_string(exclude) + " count " + std::to_string(count);
                    const TPixelBytes wantBright =
                        brightC.empty() ? PixelBytes(9, 9, 9, 9)
                                        : brightC[std::min<size_t>(count, brightC.size()) - 1].p;
                    const TPixelBytes wantDark = darkC.empty()
                                                     ? PixelBytes(8, 8, 8, 8)
                                                     : darkC[std::min<size_t>(count, darkC.size()) - 1].p;
                    EXPECT_TRUE(SameBytes(bright, wantBright, bpp)) << name;
                    EXPECT_TRUE(SameBytes(dark, wantDark, bpp)) << name;
                }
}

// Large rows are screened in blocks of pixels before the lists are touched;
// the outcome must stay that of a stable ranking of every pixel of the
// rectangle, whether the extremes come early, late, at block edges or only
// in byte runs that straddle two 24-bit pixels.
// Every screen path this processor supports.
class ScreenPath : public OnEachCpuPath {};

INSTANTIATE_TEST_SUITE_P(Paths, ScreenPath, kEveryCpuPath, CpuPathParamName);

TEST_P(ScreenPath, ScreenedScanMatchesAStableRankingOnLargeRows) {
    enum Content {
        Noise,
        TwoLevels,
        Ramp,
        LateExtremes,
        Opaque,
        ZeroFirstByte,
        Clipped,
        NearEnds,
        EqualSums
    };
    struct Case {
        const char *name;
        int bpp, orientation, width, height, pad;
        TRect rect;
        Content content;
        int count;
    };
    const Case cases[] = {
        {"noise 24", 3, 1, 257, 9, 0, {0, 0, 257, 9}, Noise, 100},
        {"noise 32", 4, 0, 257, 9, 0, {0, 0, 257, 9}, Noise, 5},
        {"noise 24 rectangle", 3, 0, 301, 7, 3, {13, 2, 290, 7}, Noise, 50},
        {"noise 32 rectangle", 4, 1, 301, 7, 0, {31, 1, 64, 6}, Noise, 1},
        {"two levels 24: straddling runs", 3, 1, 200, 6, 1, {0, 0, 200, 6}, TwoLevels, 3},
        {"two levels 32", 4, 1, 200, 6, 0, {0, 0, 200, 6}, TwoLevels, 100},
        {"ramp 24: every block flagged", 3, 0, 130, 5, 0, {0, 0, 130, 5}, Ramp, 2},
        {"ramp 32", 4, 1, 130, 5, 0, {0, 0, 130, 5}, Ramp, 100},
        {"late extremes 24", 3, 1, 400, 8, 0, {0, 0, 400, 8}, LateExtremes, 5},
        {"late extremes 32", 4, 0, 400, 8, 0, {5, 0, 399, 8}, LateExtremes, 5},
        {"block-wide rectangle 24", 3, 1, 100, 4, 0, {3, 0, 35, 4}, LateExtremes, 1},
        {"block and one pixel 24", 3, 1, 100, 4, 0, {3, 0, 36, 4}, LateExtremes, 1},
        // Every pixel but the late ones holds a 255 (or a 0) byte, so only
        // the late ones are candidates when such pixels are excluded.
        {"opaque 32", 4, 1, 300, 6, 0, {0, 0, 300, 6}, Opaque, 5},
        {"opaque 32 rectangle", 4, 0, 300, 6, 0, {40, 1, 297, 6}, Opaque, 100},
        {"zero first byte 32", 4, 1, 300, 6, 0, {0, 0, 300, 6}, ZeroFirstByte, 5},
        // Runs of saturated and of black pixels, which the exclusions keep
        // off the lists, between runs of middling ones.
        {"clipped 24", 3, 1, 400, 8, 0, {0, 0, 400, 8}, Clipped, 5},
        {"clipped 32", 4, 0, 400, 8, 0, {3, 0, 400, 8}, Clipped, 100},
        // Bytes next to 0 and 255 only: many pixels meet the lists' bounds
        // exactly, and their byte pairs lie at the first look's bounds.
        {"near the ends 24", 3, 1, 640, 8, 0, {0, 0, 640, 8}, NearEnds, 1},
        {"near the ends 24, deeper lists", 3, 0, 640, 8, 0, {1, 0, 640, 8}, NearEnds, 7},
        {"near the ends 32", 4, 1, 640, 8, 0, {0, 0, 640, 8}, NearEnds, 3},
        // Two sums only, each held by many pixels with bytes of their own: a
        // tie has to go to the first pixel in scan order, not just to an equal one.
        {"equal sums 24", 3, 1, 400, 8, 0, {0, 0, 400, 8}, EqualSums, 100},
        {"equal sums 32 rectangle", 4, 0, 300, 9, 0, {3, 2, 297, 9}, EqualSums, 7},
    };
    std::mt19937 rng(11);
    for (const auto &c : cases)
        for (int exclude = 0; exclude < 2; ++exclude) {
            const int32_t stride = (c.width * c.bpp + 3) / 4 * 4 + c.pad;
            TestImage img(c.width, c.height, c.bpp, c.orientation, stride);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    TPixelBytes p = FilledPixel(0);
                    if (c.content == EqualSums) {
                        const auto v = static_cast<uint8_t>(1 + rng() % 254);
                        p = PixelBytes(v, static_cast<uint8_t>(255 - v), v % 2 ? 200 : 100, 128);
                        img.Set(x, y, p);
                        continue;
                    }
                    for (int k = 0; k < 4; ++k) {
                        const int v = c.content == Opaque ? (k == 3 ? 255 : static_cast<int>(rng() % 256))
                                      : c.content == ZeroFirstByte
                                          ? (k == 0 ? 0 : static_cast<int>(rng() % 256))
                                      : c.content == Noise     ? static_cast<int>(rng() % 256)
                                      : c.content == TwoLevels ? ((x + k) % 3 == 0 ? 255 : 0)
                                      : c.content == Ramp      ? (x * 2 + y + k) % 256
                                      : c.content == NearEnds ? (rng() % 2 ? 255 - static_cast<int>(rng() % 4)
                                                                           : static_cast<int>(rng() % 4))
                                      : c.content == Clipped
                                          ? ((x / 40) % 3 == 0   ? 255
                                             : (x / 40) % 3 == 1 ? 0
                                                                 : 60 + static_cast<int>(rng() % 100))
                                          : 60 + static_cast<int>(rng() % 100);
                        p.Bytes[k] = static_cast<uint8_t>(v);
                    }
                    img.Set(x, y, p);
                }
            if (c.content == LateExtremes || c.content == Opaque || c.content == ZeroFirstByte ||
                c.content == Clipped) {
                // Extremes in the last rows, at the last pixel of a block and
                // just behind one, after the lists have long been full.
                img.Set(c.rect.Right - 1, c.height - 1, PixelBytes(250, 251, 252, 253));
                img.Set(c.rect.Left + 31, c.height - 2, PixelBytes(1, 2, 3, 4));
                img.Set(c.rect.Left + 32, c.height - 2, PixelBytes(240, 241, 242, 243));
                img.Set(c.rect.Left, c.height - 1, PixelBytes(9, 8, 7, 6));
            }
            struct Cand {
                TPixelBytes p;
                int sum;
            };
            std::vector<Cand> brightC, darkC;
            for (int y = c.rect.Top; y < c.rect.Bottom; ++y)
                for (int x = c.rect.Left; x < c.rect.Right; ++x) {
                    const TPixelBytes p = img.Get(x, y);
                    int sum = 0;
                    bool has255 = false, has0 = false;
                    for (int k = 0; k < c.bpp; ++k) {
                        sum += p.Bytes[k];
                        has255 |= p.Bytes[k] == 255;
                        has0 |= p.Bytes[k] == 0;
                    }
                    if (!(exclude && has255)) brightC.push_back({p, sum});
                    if (!(exclude && has0)) darkC.push_back({p, sum});
                }
            std::stable_sort(brightC.begin(), brightC.end(),
                             [](const Cand &a, const Cand &b) { return a.sum > b.sum; });
            std::stable_sort(darkC.begin(), darkC.end(),
                             [](const Cand &a, const Cand &b) { return a.sum < b.sum; });
            TPixelBytes bright = PixelBytes(9, 9, 9, 9), dark = PixelBytes(8, 8, 8, 8);
            TImageInfo info = img.Info();
            FindExtremePixels(info, &c.rect, static_cast<uint16_t>(c.count), static_cast<uint16_t>(c.count),
                              exclude != 0, exclude != 0, bright, dark);
            const std::string name = std::string(c.name) + (exclude ? " excluding" : "");
            const TPixelBytes wantBright = brightC.empty()
                                               ? PixelBytes(9, 9, 9, 9)
                                               : brightC[std::min<size_t>(c.count, brightC.size()) - 1].p;
            const TPixelBytes wantDark =
                darkC.empty() ? PixelBytes(8, 8, 8, 8) : darkC[std::min<size_t>(c.count, darkC.size()) - 1].p;
            EXPECT_TRUE(SameBytes(bright, wantBright, c.bpp)) << name;
            EXPECT_TRUE(SameBytes(dark, wantDark, c.bpp)) << name;
        }
}

// The vector screen on its own, against the plain rule: the first block of
// 32 pixels holding a pixel whose sum lies above brightLast (no 255 byte
// when bit 0 of the exclusions is set) or below darkLast (no 0 byte when bit
// 1 is set). The bounds are taken from pixels of the buffer, one up or down,
// so that blocks just pass and just fail them.
class ScreenKernel : public OnEachCpuPath {
protected:
    static int32_t FirstBlockBeating(const std::vector<uint8_t> &bytes, int bpp, int32_t blocks,
                                     int32_t brightLast, int32_t darkLast, int exclusions) {
        for (int32_t b = 0; b < blocks; ++b)
            for (int j = 0; j < 32; ++j) {
                const uint8_t *p = bytes.data() + (b * 32 + j) * bpp;
                int sum = 0;
                bool saturated = false, zero = false;
                for (int k = 0; k < bpp; ++k) {
                    sum += p[k];
                    saturated |= p[k] == 255;
                    zero |= p[k] == 0;
                }
                if (sum > brightLast && !((exclusions & 1) && saturated)) return b;
                if (sum < darkLast && !((exclusions & 2) && zero)) return b;
            }
        return blocks;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, ScreenKernel, kEveryCpuPath, CpuPathParamName);

TEST_P(ScreenKernel, FindsTheFirstBlockBeatingABound) {
    const TVectorKernels *kernels = VectorKernelsFor(GetParam());
    if (kernels == nullptr) GTEST_SKIP() << "no vector screen on this path";
    // Byte sources: noise, levels near both ends and the middle (many equal
    // sums, clipped bytes), and pixels built so that a byte pair straddling
    // two 24-bit pixels is bright or dark while neither pixel is.
    enum Source { Noise, Levels, Straddling, Opaque };
    std::mt19937 rng(5);
    const uint8_t levels[] = {0, 1, 2, 3, 127, 128, 252, 253, 254, 255};
    for (int bpp : {3, 4})
        for (int exclusions = 0; exclusions < 4; ++exclusions)
            for (Source source : {Noise, Levels, Straddling, Opaque})
                for (int trial = 0; trial < 60; ++trial) {
                    const int32_t blocks = 1 + static_cast<int32_t>(rng() % 12);
                    // Exactly the blocks' bytes, so that a read beyond them shows
                    // under the address sanitizer.
                    std::vector<uint8_t> bytes(static_cast<size_t>(blocks) * 32 * bpp);
                    for (size_t i = 0; i < bytes.size(); ++i) {
                        const size_t k = i % static_cast<size_t>(bpp);
                        const size_t pixel = i / static_cast<size_t>(bpp);
                        switch (source) {
                            case Noise:
                                bytes[i] = static_cast<uint8_t>(rng());
                                break;
                            case Levels:
                                bytes[i] = levels[rng() % 10];
                                break;
                            case Straddling:
                                // (v, 0, w), (w', 0, v'): the pairs that span the
                                // pixels hold two high (or two low) bytes.
                                bytes[i] = k == 1                 ? static_cast<uint8_t>(rng() % 3)
                                           : (pixel + k) % 2 == 0 ? static_cast<uint8_t>(rng() % 3)
                                                                  : static_cast<uint8_t>(250 + rng() % 6);
                                break;
                            case Opaque:
                                bytes[i] = k == 3 ? 255 : levels[rng() % 10];
                                break;
                        }
                    }
                    // Bounds at a pixel's sum, or one beside it; now and then one
                    // no pixel reaches, or the sentinels of empty lists.
                    const auto sumAt = [&](size_t pixel) {
                        int32_t sum = 0;
                        for (int k = 0; k < bpp; ++k) sum += bytes[pixel * static_cast<size_t>(bpp) + k];
                        return sum;
                    };
                    const size_t pixels = bytes.size() / static_cast<size_t>(bpp);
                    int32_t brightLast = sumAt(rng() % pixels) + static_cast<int32_t>(rng() % 3) - 1;
                    int32_t darkLast = sumAt(rng() % pixels) + static_cast<int32_t>(rng() % 3) - 1;
                    if (trial % 10 == 1) brightLast = bpp * 255;
                    if (trial % 10 == 2) darkLast = 0;
                    if (trial % 10 == 3) brightLast = -1;
                    if (trial % 10 == 4) darkLast = bpp * 255 + 1;
                    // The sums of the sentinels and of real bounds stay apart.
                    if (darkLast > brightLast && trial % 10 > 4) std::swap(darkLast, brightLast);
                    const int32_t got =
                        kernels->Screen[bpp - 3](bytes.data(), blocks, brightLast, darkLast, exclusions, 0);
                    EXPECT_EQ(got, FirstBlockBeating(bytes, bpp, blocks, brightLast, darkLast, exclusions))
                        << "bpp " << bpp << " exclusions " << exclusions << " source " << source << " trial "
                        << trial << " bounds " << brightLast << "/" << darkLast << " blocks " << blocks;
                }
}

// Long runs of blocks the first look flags but no pixel beats, with the one
// block that holds a candidate late in the run: the screen must find it
// after giving up the first look.
TEST_P(ScreenKernel, FindsALateCandidateAfterManyFalseAlarms) {
    const TVectorKernels *kernels = VectorKernelsFor(GetParam());
    if (kernels == nullptr) GTEST_SKIP() << "no vector screen on this path";
    struct Case {
        const char *name;
        int bpp;
        int exclusions;
        TPixelBytes fill, fillNext;  // alternate pixels
        int32_t brightLast, darkLast;
        TPixelBytes candidate;
    };
    const Case cases[] = {
        // Straddling pairs (250, 250) above the pair bound, sums 250.
        {"24-bit straddling bright pairs", 3, 3, PixelBytes(1, 1, 250), PixelBytes(250, 1, 1), 740, 3,
         PixelBytes(247, 247, 247)},
        {"24-bit straddling dark pairs", 3, 0, PixelBytes(0, 200, 0), PixelBytes(0, 200, 0), 740, 10,
         PixelBytes(3, 3, 3)},
        // A fourth byte of 255 everywhere: no bright candidate at all.
        {"32-bit opaque, no bright candidate", 4, 1, PixelBytes(200, 200, 200, 255),
         PixelBytes(100, 100, 100, 255), -1, 0, PixelBytes(90, 90, 90, 90)},
        {"32-bit zero fourth byte, no dark candidate", 4, 2, PixelBytes(10, 10, 10, 0),
         PixelBytes(20, 20, 20, 0), 1000, 1021, PixelBytes(1, 1, 1, 1)},
    };
    for (const auto &c : cases)
        for (int32_t late : {0, 1, 7, 40, 99}) {
            const int32_t blocks = 100;
            std::vector<uint8_t> bytes(static_cast<size_t>(blocks) * 32 * c.bpp);
            for (size_t pixel = 0; pixel < bytes.size() / static_cast<size_t>(c.bpp); ++pixel)
                for (int k = 0; k < c.bpp; ++k)
                    bytes[pixel * static_cast<size_t>(c.bpp) + k] =
                        (pixel % 2 ? c.fillNext : c.fill).Bytes[k];
            for (int k = 0; k < c.bpp; ++k)
                bytes[(static_cast<size_t>(late) * 32 + 31) * static_cast<size_t>(c.bpp) + k] =
                    c.candidate.Bytes[k];
            const int32_t want =
                FirstBlockBeating(bytes, c.bpp, blocks, c.brightLast, c.darkLast, c.exclusions);
            ASSERT_EQ(want, late) << c.name;
            EXPECT_EQ(
                kernels->Screen[c.bpp - 3](bytes.data(), blocks, c.brightLast, c.darkLast, c.exclusions, 0),
                want)
                << c.name << " candidate in block " << late;
            // No candidate at all: every block passes.
            for (int k = 0; k < c.bpp; ++k)
                bytes[(static_cast<size_t>(late) * 32 + 31) * static_cast<size_t>(c.bpp) + k] =
                    c.fill.Bytes[k];
            EXPECT_EQ(
                kernels->Screen[c.bpp - 3](bytes.data(), blocks, c.brightLast, c.darkLast, c.exclusions, 0),
                blocks)
                << c.name << " without a candidate";
        }
}

TEST(ImageStatistics, FewerCandidatesThanTheCountGiveTheLeastExtreme) {
    TestImage img = RowImage({PixelBytes(50, 50, 50), PixelBytes(90, 90, 90), PixelBytes(70, 70, 70)}, 3);
    TImageInfo info = img.Info();
    TPixelBytes bright = FilledPixel(0), dark = FilledPixel(0);
    FindExtremePixels(info, nullptr, 5, 5, false, false, bright, dark);
    EXPECT_TRUE(SameBytes(bright, PixelBytes(50, 50, 50), 3));
    EXPECT_TRUE(SameBytes(dark, PixelBytes(90, 90, 90), 3));
}

// Saturated and zero bytes, the fourth byte of 32-bit pixels included,
// remove pixels from the candidates; the pickers then fall back by mode.
TEST(ImageStatistics, ExclusionsAndPickerFallbacks) {
    {
        TestImage img = RowImage({PixelBytes(254, 254, 255), PixelBytes(100, 100, 100)}, 3);
        TImageInfo info = img.Info();
        TPixelBytes p;
        EXPECT_TRUE(FindExtremePixel(info, nullptr, true, true, p));
        EXPECT_TRUE(SameBytes(p, PixelBytes(100, 100, 100), 3)) << "saturated pixel is no candidate";
    }
    TestImage alpha255 =
        RowImage({PixelBytes(10, 20, 30, 255), PixelBytes(200, 210, 220, 255), PixelBytes(1, 2, 3, 255)}, 4);
    TestImage alpha0 =
        RowImage({PixelBytes(10, 20, 30, 0), PixelBytes(200, 210, 220, 0), PixelBytes(1, 2, 3, 0)}, 4);
    struct Case {
        const char *name;
        TestImage *img;
        bool white;
        int32_t mode;
        TPixelBytes expected;
    };
    const Case cases[] = {
        {"white mode 2, fourth byte 255: plain brightest", &alpha255, true, 2,
         PixelBytes(200, 210, 220, 255)},
        {"black mode 2, fourth byte 0: plain darkest", &alpha0, false, 2, PixelBytes(1, 2, 3, 0)},
        {"white mode 4, fourth byte 0: no dark candidate", &alpha0, true, 4, FilledPixel(255)},
        {"black mode 4, fourth byte 255: no bright candidate", &alpha255, false, 4, FilledPixel(0)},
        {"white mode 2 with candidates", &alpha0, true, 2, PixelBytes(200, 210, 220, 0)},
    };
    for (const auto &c : cases) {
        TImageInfo info = c.img->Info();
        const TPixelBytes got =
            c.white ? WhiteReferencePixel(info, nullptr, c.mode) : BlackReferencePixel(info, nullptr, c.mode);
        EXPECT_TRUE(SameBytes(got, c.expected, 4)) << c.name;
    }
}

TEST(ImageStatistics, ReferencePickerModes) {
    // Sums: 60, 300, 765 (saturated), 0 (zero), 150; class 1 dominates.
    TestImage img = RowImage({PixelBytes(30, 20, 10), PixelBytes(120, 100, 80), PixelBytes(255, 255, 255),
                              PixelBytes(0, 0, 0), PixelBytes(60, 50, 40)},
                             3);
    TImageInfo info = img.Info();
    struct Case {
        bool white;
        int32_t mode;
        TPixelBytes expected;
    };
    const Case cases[] = {
        {true, 1, PixelBytes(255, 255, 255)}, {true, 2, PixelBytes(120, 100, 80)},
        {true, 3, PixelBytes(93, 85, 77)},    {true, 4, PixelBytes(30, 20, 10)},
        {true, 0, FilledPixel(255)},          {true, 5, FilledPixel(255)},
        {false, 1, PixelBytes(0, 0, 0)},      {false, 2, PixelBytes(30, 20, 10)},
        {false, 3, PixelBytes(93, 85, 77)},   {false, 4, PixelBytes(120, 100, 80)},
        {false, 0, FilledPixel(0)},           {false, 5, FilledPixel(0)},
    };
    for (const auto &c : cases) {
        const TPixelBytes got =
            c.white ? WhiteReferencePixel(info, nullptr, c.mode) : BlackReferencePixel(info, nullptr, c.mode);
        EXPECT_TRUE(SameBytes(got, c.expected, 3)) << (c.white ? "white" : "black") << " mode " << c.mode;
    }
}

TEST(ImageStatistics, EmptyRectangles) {
    TestImage img(4, 4, 3, 0);
    img.Fill(PixelBytes(100, 50, 25));
    TImageInfo info = img.Info();
    const TRect empties[] = {{2, 1, 2, 3}, {1, 3, 3, 3}, {3, 2, 1, 4}, {5, 0, 9, 4}, {0, -5, 4, -1}};
    for (const TRect &r : empties) {
        const std::string name = std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                                 std::to_string(r.Right) + "," + std::to_string(r.Bottom);
        TPixelBytes bright = PixelBytes(1, 2, 3, 4), dark = PixelBytes(5, 6, 7, 8);
        FindExtremePixels(info, &r, 3, 3, false, false, bright, dark);
        EXPECT_TRUE(SameBytes(bright, PixelBytes(1, 2, 3, 4), 4)) << name;
        EXPECT_TRUE(SameBytes(dark, PixelBytes(5, 6, 7, 8), 4)) << name;
        TPixelBytes p;
        EXPECT_FALSE(FindExtremePixel(info, &r, true, false, p)) << name;
        EXPECT_TRUE(SameBytes(p, FilledPixel(0), 4)) << name;
        EXPECT_FALSE(FindExtremePixel(info, &r, false, false, p)) << name;
        EXPECT_TRUE(SameBytes(p, FilledPixel(255), 4)) << name;
        EXPECT_TRUE(SameBytes(AreaMeanColor(info, &r), FilledPixel(0), 3)) << name;
        EXPECT_TRUE(SameBytes(WhiteReferencePixel(info, &r, 1), FilledPixel(0), 3)) << name;
        EXPECT_TRUE(SameBytes(BlackReferencePixel(info, &r, 1), FilledPixel(255), 3)) << name;
    }
}

TEST(ImageStatistics, MeanUsesTheDominantClassOnly) {
    // Two class-6 pixels (red largest) and one class-1 pixel.
    TestImage img = RowImage({PixelBytes(10, 20, 200), PixelBytes(200, 100, 50), PixelBytes(10, 20, 100)}, 3);
    TImageInfo info = img.Info();
    EXPECT_TRUE(SameBytes(AreaMeanColor(info, nullptr), PixelBytes(10, 20, 150), 3));

    // Classes 2 and 5 tied with two pixels each: class 2 wins.
    TestImage tie =
        RowImage({PixelBytes(9, 1, 5), PixelBytes(5, 1, 9), PixelBytes(7, 1, 3), PixelBytes(3, 1, 7)}, 3);
    TImageInfo tieInfo = tie.Info();
    EXPECT_TRUE(SameBytes(AreaMeanColor(tieInfo, nullptr), PixelBytes(8, 1, 4), 3));

    // Histograms add up when not cleared; 32-bit pixels count their fourth byte.
    TestImage four = RowImage({PixelBytes(9, 5, 1, 77), PixelBytes(9, 5, 1, 77)}, 4);
    TImageInfo fourInfo = four.Info();
    TChannelHistograms h;
    ChannelHistograms(fourInfo, nullptr, h, true);
    ChannelHistograms(fourInfo, nullptr, h, false);
    EXPECT_EQ(h[0][9], 4);
    EXPECT_EQ(h[3][77], 4);
    EXPECT_TRUE(SameBytes(AreaMeanColor(fourInfo, nullptr), PixelBytes(9, 5, 1, 77), 4));
}

// The plain rule for the channel histograms: the order class of every pixel
// of the rectangle (clipped to the image), the class with most pixels (the
// first of equal ones), and the bytes of that class's pixels counted, each
// `rows` times (rows that all start at Bits are read from their start).
TChannelHistograms PlainDominantHistograms(TestImage &img, const TRect &rect, int64_t rows = 1) {
    const TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, img.Width),
                  std::min(rect.Bottom, img.Height)};
    const bool stored = img.Orientation == 0 || img.Orientation == 1;
    const int32_t from = stored ? r.Left : 0;
    const int32_t to = from + r.Right - r.Left;
    const int32_t top = stored ? r.Top : 0;
    const int32_t bottom = stored ? r.Bottom : std::min(r.Bottom - r.Top, 1);
    int64_t classes[7] = {};
    for (int y = top; y < bottom; ++y)
        for (int x = from; x < to; ++x) {
            const TPixelBytes p = img.Get(x, y);
            ++classes[ChannelOrderClass(p.Bytes[0], p.Bytes[1], p.Bytes[2])];
        }
    int dominant = 1;
    for (int k = 2; k <= 6; ++k)
        if (classes[k] > classes[dominant]) dominant = k;
    TChannelHistograms hist{};
    for (int y = top; y < bottom; ++y)
        for (int x = from; x < to; ++x) {
            const TPixelBytes p = img.Get(x, y);
            if (ChannelOrderClass(p.Bytes[0], p.Bytes[1], p.Bytes[2]) != dominant) continue;
            for (int k = 0; k < img.BytesPerPixel; ++k) hist[static_cast<size_t>(k)][p.Bytes[k]] += rows;
        }
    return hist;
}

TPixelBytes PlainMean(const TChannelHistograms &hist, int bpp) {
    TPixelBytes mean = FilledPixel(0);
    for (int k = 0; k < bpp; ++k) mean.Bytes[k] = HistogramMean(hist[static_cast<size_t>(k)]);
    return mean;
}

// Random bytes put in the ordering of the class (1..6).
TPixelBytes PixelOfClass(int orderClass, std::mt19937 &rng) {
    uint8_t v[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    std::sort(v, v + 3, [](uint8_t a, uint8_t b) { return a > b; });
    // Byte positions taking the largest, middle and smallest value.
    constexpr int kPositions[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    TPixelBytes p{{0, 0, 0, static_cast<uint8_t>(rng())}};
    for (int k = 0; k < 3; ++k) p.Bytes[kPositions[orderClass - 1][k]] = v[k];
    return p;
}

class MeanPath : public OnEachCpuPath {};

INSTANTIATE_TEST_SUITE_P(Paths, MeanPath, kEveryCpuPath, CpuPathParamName);

// The channel histograms and the means of one scan against the plain rule.
TEST_P(MeanPath, ChannelHistogramsAndMeansMatchThePlainCount) {
    enum Content { Noise, FewLevels, TwoClassesTied, Uniform, Leaning, Bright };
    struct Case {
        const char *name;
        int bpp, orientation, width, height, pad;
        TRect rect;
        Content content;
        int leaningTo = 0;  // the class most pixels have, for Leaning
    };
    const Case cases[] = {
        {"noise 24", 3, 1, 37, 9, 0, {0, 0, 37, 9}, Noise},
        {"noise 32 bottom-up", 4, 0, 37, 9, 4, {0, 0, 37, 9}, Noise},
        {"few levels 24, odd rectangle", 3, 0, 40, 12, 1, {3, 2, 34, 11}, FewLevels},
        {"few levels 32, even rectangle", 4, 1, 40, 12, 0, {4, 1, 36, 12}, FewLevels},
        {"tied classes 24: the first wins", 3, 1, 24, 6, 0, {0, 0, 24, 6}, TwoClassesTied},
        {"tied classes 32", 4, 0, 24, 6, 0, {0, 0, 24, 6}, TwoClassesTied},
        {"tied classes 24, wide rows", 3, 1, 66, 2, 0, {0, 0, 66, 2}, TwoClassesTied},
        {"tied classes 32, wide rows", 4, 0, 64, 2, 0, {0, 0, 64, 2}, TwoClassesTied},
        {"uniform 24: one counter again and again", 3, 1, 33, 5, 0, {0, 0, 33, 5}, Uniform},
        {"one pixel wide", 3, 1, 20, 7, 0, {5, 0, 6, 7}, Noise},
        {"one pixel", 4, 0, 20, 7, 0, {19, 6, 20, 7}, FewLevels},
        {"sixteen pixels 24: one group, the buffer ending with it", 3, 1, 16, 3, 0, {0, 0, 16, 3}, Noise},
        {"seventeen pixels 24", 3, 1, 17, 3, 0, {0, 0, 17, 3}, Leaning, 4},
        {"thirty-two pixels 24", 3, 0, 32, 3, 0, {0, 0, 32, 3}, Leaning, 5},
        {"thirty-three pixels 24", 3, 1, 33, 3, 0, {0, 0, 33, 3}, Leaning, 3},
        {"thirty-two pixels 32", 4, 1, 32, 3, 0, {0, 0, 32, 3}, Leaning, 2},
        {"rows alike 24", 3, 2, 31, 6, 0, {2, 1, 29, 6}, Noise},
        {"rows alike 32", 4, 2, 31, 6, 0, {0, 0, 31, 6}, FewLevels},
        {"clipped rectangle", 3, 1, 30, 8, 0, {-5, -2, 50, 40}, Noise},
        // Rows longer than the counters of one run hold.
        {"wide 24 leaning to class 1", 3, 1, 2100, 3, 0, {1, 0, 2100, 3}, Leaning, 1},
        {"wide 24 leaning to class 2", 3, 0, 2100, 3, 2, {0, 0, 2099, 3}, Leaning, 2},
        {"wide 24 leaning to class 3", 3, 1, 1100, 2, 0, {7, 0, 1100, 2}, Leaning, 3},
        {"wide 24 leaning to class 4", 3, 1, 1100, 2, 0, {0, 0, 1100, 2}, Leaning, 4},
        {"wide 24 leaning to class 5", 3, 0, 1100, 2, 0, {0, 1, 1050, 2}, Leaning, 5},
        {"wide 24 leaning to class 6", 3, 1, 1100, 2, 0, {0, 0, 1100, 2}, Leaning, 6},
        {"wide 32 leaning to class 1", 4, 1, 2100, 2, 0, {3, 0, 2100, 2}, Leaning, 1},
        {"wide 32 leaning to class 3", 4, 0, 1100, 2, 0, {0, 0, 1100, 2}, Leaning, 3},
        {"wide 32 leaning to class 5", 4, 1, 1100, 2, 0, {0, 0, 1100, 2}, Leaning, 5},
        {"wide 32 leaning to class 6", 4, 1, 1100, 2, 0, {0, 0, 1099, 2}, Leaning, 6},
        {"wide 32 few levels", 4, 1, 1100, 2, 0, {0, 0, 1100, 2}, FewLevels},
        {"wide rows alike 24", 3, 2, 1100, 4, 0, {1, 0, 1100, 4}, Leaning, 2},
        // Bytes near 255 in every pixel: the partial sums at their largest.
        {"wide 24 bright", 3, 1, 4100, 2, 0, {0, 0, 4100, 2}, Bright},
        {"wide 32 bright", 4, 1, 2100, 2, 0, {0, 0, 2100, 2}, Bright},
    };
    std::mt19937 rng(21);
    const uint8_t levels[] = {0, 7, 7, 200, 255};
    for (const auto &c : cases) {
        const int32_t stride = (c.width * c.bpp + 3) / 4 * 4 + c.pad;
        TestImage img(c.width, c.height, c.bpp, c.orientation, stride);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                TPixelBytes p;
                if (c.content == Leaning) {
                    p = PixelOfClass(rng() % 3 != 0 ? c.leaningTo : static_cast<int>(rng() % 6) + 1, rng);
                    img.Set(x, y, p);
                    continue;
                }
                for (int k = 0; k < 4; ++k)
                    p.Bytes[k] = c.content == Noise       ? static_cast<uint8_t>(rng())
                                 : c.content == FewLevels ? levels[rng() % 5]
                                 : c.content == Uniform   ? static_cast<uint8_t>(40 + 30 * k)
                                 : c.content == Bright    ? static_cast<uint8_t>(k == 3 ? 255 : 255 - k)
                                 // Class 1 (falling) and class 6 by turns.
                                 : (x % 2 == 0) ? static_cast<uint8_t>(90 - 20 * k)
                                                : static_cast<uint8_t>(k == 2 ? 99 : 10 + k);
                img.Set(x, y, p);
            }
        TImageInfo info = img.Info();
        const int64_t rows = c.orientation == 0 || c.orientation == 1
                                 ? 1
                                 : std::min(c.rect.Bottom, c.height) - std::max(c.rect.Top, 0);
        const TChannelHistograms plain = PlainDominantHistograms(img, c.rect, rows);
        for (bool clear : {true, false}) {
            TChannelHistograms want = plain;
            if (!clear)
                for (auto &h : want)
                    for (auto &n : h) n += 3;
            TChannelHistograms got;
            for (auto &h : got) h.fill(3);
            ChannelHistograms(info, &c.rect, got, clear);
            EXPECT_EQ(got, want) << c.name << (clear ? "" : ", added to earlier counts");
        }
        const TPixelBytes mean = PlainMean(plain, c.bpp);
        EXPECT_TRUE(SameBytes(AreaMeanColor(info, &c.rect), mean, c.bpp)) << c.name;
        // The same rectangle as a colour area twice, beside areas of other kinds.
        const TReferenceArea areas[] = {
            {c.rect.Left, c.rect.Top, c.rect.Right, c.rect.Bottom, 0, akColor, 0},
            {0, 0, 1, 1, 0, akWhite, 0},
            {c.rect.Left, c.rect.Top, c.rect.Right, c.rect.Bottom, 0, akColor, 0}};
        EXPECT_TRUE(SameBytes(AreasMeanColor(info, areas, 3), mean, c.bpp)) << c.name << ", as colour areas";
    }
}

// Rows that all start at Bits may stand for more pixels than sums can hold
// exactly in a double; the means are then those of the histograms.
TEST(ImageStatistics, MeansOfMoreRowsThanExactSumsHold) {
    std::mt19937 rng(5);
    for (int bpp : {3, 4}) {
        TestImage img(9000, INT32_MAX, bpp, 2);
        for (int x = 0; x < img.Width; ++x) img.Set(x, 0, PixelOfClass(rng() % 2 != 0 ? 5 : 2, rng));
        TImageInfo info = img.Info();
        const TChannelHistograms plain = PlainDominantHistograms(img, TRect{0, 0, img.Width, 1}, INT32_MAX);
        const TPixelBytes mean = PlainMean(plain, bpp);
        EXPECT_TRUE(SameBytes(AreaMeanColor(info, nullptr), mean, bpp)) << bpp;
        const TReferenceArea areas[] = {{0, 0, img.Width, INT32_MAX, 0, akColor, 0},
                                        {0, 0, img.Width, 5, 0, akColor, 0}};
        const TChannelHistograms fewRows = PlainDominantHistograms(img, TRect{0, 0, img.Width, 1}, 5);
        TChannelHistograms joint = plain;
        for (size_t k = 0; k < joint.size(); ++k)
            for (size_t v = 0; v < 256; ++v) joint[k][v] += fewRows[k][v];
        EXPECT_TRUE(SameBytes(AreasMeanColor(info, areas, 2), PlainMean(joint, bpp), bpp)) << bpp;
        // Five rows alone are few enough for exact sums.
        const TRect five{0, 0, img.Width, 5};
        EXPECT_TRUE(SameBytes(AreaMeanColor(info, &five), PlainMean(fewRows, bpp), bpp)) << bpp;

        // Levels 85 and 86 in equal numbers: a mean of 85.5 exactly, which the
        // sums in doubles see a little below.
        TestImage halfway(99999, INT32_MAX, bpp, 2);
        halfway.Set(0, 0, PixelBytes(1, 2, 3, 4));
        for (int x = 1; x < halfway.Width; ++x)
            halfway.Set(x, 0, PixelBytes(x % 2 == 0 ? 85 : 86, 20, 10, 5));
        TImageInfo halfwayInfo = halfway.Info();
        const TPixelBytes halfwayMean =
            PlainMean(PlainDominantHistograms(halfway, TRect{0, 0, halfway.Width, 1}, INT32_MAX), bpp);
        EXPECT_EQ(halfwayMean.Bytes[0], 85);
        EXPECT_TRUE(SameBytes(AreaMeanColor(halfwayInfo, nullptr), halfwayMean, bpp)) << bpp;
    }
}

TEST(ImageStatistics, AreasMeanColorJoinsEveryColourArea) {
    TestImage img(4, 1, 3, 1);
    img.Set(0, 0, PixelBytes(10, 10, 10));
    img.Set(1, 0, PixelBytes(20, 20, 20));
    img.Set(2, 0, PixelBytes(90, 90, 90));
    img.Set(3, 0, PixelBytes(200, 200, 200));
    TImageInfo info = img.Info();
    auto area = [](int32_t l, int32_t r, int32_t kind) { return TReferenceArea{l, 0, r, 1, 0, kind, 0}; };

    const std::vector<TReferenceArea> noColour = {area(0, 4, 0), area(0, 4, 1), area(0, 4, 2)};
    EXPECT_TRUE(SameBytes(AreasMeanColor(info, noColour.data(), 3), FilledPixel(0), 3)) << "kinds 0..2";
    EXPECT_TRUE(SameBytes(AreasMeanColor(info, nullptr, 3), FilledPixel(0), 3)) << "nil";
    const std::vector<TReferenceArea> one = {area(0, 4, 3)};
    EXPECT_TRUE(SameBytes(AreasMeanColor(info, one.data(), 0), FilledPixel(0), 3)) << "count 0";

    // Pixels 0 and 2, plus pixel 1 counted twice: (10 + 90 + 20 + 20) / 4 = 35.
    const std::vector<TReferenceArea> mixed = {area(0, 1, 3), area(3, 4, 0), area(1, 2, 3), area(2, 3, 3),
                                               area(1, 2, 3)};
    EXPECT_TRUE(SameBytes(AreasMeanColor(info, mixed.data(), 5), FilledPixel(35), 3)) << "mixed";

    // Areas beyond the 256th still count.
    std::vector<TReferenceArea> many(300, area(0, 4, 0));
    many[299] = area(3, 4, 3);
    EXPECT_TRUE(SameBytes(AreasMeanColor(info, many.data(), 300), FilledPixel(200), 3)) << "300 areas";
}

// Rectangles are clipped to the image; for an Orientation other than 0 or 1
// the rectangle's pixels are read from the start of the single row.
TEST(ImageStatistics, RectanglesAreClippedAndRowsAddressedByOrientation) {
    for (int orientation : {0, 1, 2}) {
        TestImage img(3, 2, 3, orientation);
        // TestImage addresses every row of Orientation 2 at the buffer start,
        // so only row 0 of it holds what is set last.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                img.Set(x, y, PixelBytes(static_cast<uint8_t>(10 * (y + 1) + x), 1, 1));
        TImageInfo info = img.Info();
        const TRect r{2, 1, 9, 7};
        TPixelBytes bright = FilledPixel(0), dark = FilledPixel(0);
        FindExtremePixels(info, &r, 1, 1, false, false, bright, dark);
        const uint8_t expected = orientation == 2 ? 20 : 22;
        EXPECT_EQ(bright.Bytes[0], expected) << "orientation " << orientation;
        EXPECT_EQ(dark.Bytes[0], expected) << "orientation " << orientation;
        const TRect all{-5, -5, 50, 50};
        FindExtremePixels(info, &all, 1, 1, false, false, bright, dark);
        EXPECT_EQ(bright.Bytes[0], 22) << "orientation " << orientation;
        EXPECT_EQ(dark.Bytes[0], orientation == 2 ? 20 : 10) << "orientation " << orientation;
    }
}

}  // namespace
}  // namespace tintora
