/*
 * Checks the level, gain and histogram functions and the byte helpers against fixed expected
 * values. The cases pin down rounding, limits at 0 and 255, and special input such as an empty
 * histogram, a vertical line or a gamma of zero.
 */
#include "tables/MathProcs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tintora {
namespace {

struct LevelMapCase {
    const char *name;
    uint8_t x1, y1, x2, y2;
    std::vector<std::pair<int, int>> entries;  // index, expected value
};

TEST(LinearLevelMap, Examples) {
    // Ties go to the even value: at slope one half, entry 3 is 1.5 and entry 5 is 2.5, and both
    // give 2. Where both points share x = 10, lower entries are 0, higher ones 255, and entry 10
    // takes the first point's 77.
    const LevelMapCase cases[] = {
        {"identity", 0, 0, 255, 255, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"inversion", 0, 255, 255, 0, {{0, 255}, {1, 254}, {200, 55}, {255, 0}}},
        {"slope one half ties to even",
         0,
         0,
         254,
         127,
         {{1, 0}, {3, 2}, {5, 2}, {250, 125}, {251, 126}, {252, 126}, {253, 126}, {254, 127}, {255, 128}}},
        {"vertical step", 10, 77, 10, 99, {{0, 0}, {9, 0}, {10, 77}, {11, 255}, {255, 255}}},
        {"points in reverse order",
         200,
         255,
         50,
         0,
         {{45, 0}, {46, 0}, {50, 0}, {51, 2}, {200, 255}, {255, 255}}},
        {"video range", 16, 0, 235, 255, {{0, 0}, {16, 0}, {17, 1}, {128, 130}, {235, 255}, {255, 255}}},
    };
    for (const auto &c : cases) {
        TLevelTable t;
        LinearLevelMap(c.x1, c.y1, c.x2, c.y2, t);
        for (auto [i, v] : c.entries) EXPECT_EQ(t[i], v) << c.name << " entry " << i;
    }
    TLevelTable id;
    LinearLevelMap(0, 0, 255, 255, id);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(id[i], i);
}

TEST(HistogramMean, RoundsHalfToEven) {
    THistogram h{};
    EXPECT_EQ(HistogramMean(h), 0) << "empty";
    h[0] = 1;
    h[255] = 1;
    // One count each at 0 and 255 average 127.5, whose even neighbour is 128.
    EXPECT_EQ(HistogramMean(h), 128) << "127.5";
    THistogram g{};
    g[1] = 1;
    g[2] = 1;
    EXPECT_EQ(HistogramMean(g), 2) << "1.5";
}

// A gain is a multiplier, so the test compares its product with the level: at gamma 2, level 64
// must become 128, a gain of about 2.
struct GammaCase {
    float gamma;
    int expected[4];  // i * Gains[i] rounded at i = 1, 64, 128, 255
};

TEST(BuildGammaGains, Examples) {
    const GammaCase cases[] = {{2.0f, {16, 128, 181, 255}}, {0.5f, {1, 34, 75, 255}}};
    const int levels[] = {1, 64, 128, 255};
    for (const auto &c : cases) {
        TGainTable g;
        BuildGammaGains(g, c.gamma);
        EXPECT_EQ(g[0], 0.0f) << c.gamma;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::nearbyint(levels[k] * static_cast<double>(g[levels[k]])), c.expected[k])
                << "gamma " << c.gamma << " level " << levels[k];
    }
    TGainTable two;
    BuildGammaGains(two, 2.0f);
    EXPECT_EQ(two[255], 1.0f);
    TGainTable one;
    BuildGammaGains(one, 1.0f);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(one[i], 1.0f) << i;
    TGainTable zero;
    BuildGammaGains(zero, 0.0f);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(zero[i], 0.0f) << i;
}

TEST(DibRowBytes, PadsToFourBytes) {
    // 33 pixels of 1 bit need 5 bytes, padded to 8; 101 pixels of 24 bits need 303, padded to 304.
    const struct {
        int32_t w, bpp, expected;
    } cases[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {100, 24, 300}, {101, 24, 304}, {3, 32, 12}};
    for (const auto &c : cases) EXPECT_EQ(DibRowBytes(c.w, c.bpp), c.expected) << c.w << "x" << c.bpp;
}

TEST(MaxMinOfBytes, LookOnlyAtCountBytes) {
    // The fourth byte holds the extreme value, so reading past a count of 3 would change the
    // result.
    EXPECT_EQ(MaxOfBytes(PixelBytes(10, 200, 30, 255), 3), 200);
    EXPECT_EQ(MinOfBytes(PixelBytes(10, 200, 30, 0), 3), 10);
    EXPECT_EQ(MaxOfBytes(PixelBytes(10, 200, 30, 255), 4), 255);
    EXPECT_EQ(MinOfBytes(PixelBytes(10, 200, 30, 0), 1), 10);
}

}  // namespace
}  // namespace tintora
