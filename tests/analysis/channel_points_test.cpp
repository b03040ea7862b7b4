// Points per channel from whole-picture histograms: order levels, isolated
// specks, clipped channels, the fourth byte, bands, and the engine setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "analysis/ChannelPoints.h"
#include "support/Requests.h"
#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

using THist = TChannelCounts::THistogram64;

THist HistOf(std::initializer_list<std::pair<int, uint64_t>> entries) {
    THist h{};
    for (const auto &[level, count] : entries) h[static_cast<size_t>(level)] = count;
    return h;
}

struct OrderCase {
    const char *Name;
    THist Hist;
    float Percent;
    bool FromBright;
    uint8_t Expected;
};

TEST(OrderLevel, CutsTheShareOffTheEnd) {
    // 1000 samples: 10 at 5, 980 at 100, 10 at 250.
    const THist spread = HistOf({{5, 10}, {100, 980}, {250, 10}});
    const OrderCase cases[] = {
        {"share 0 gives the darkest level present", spread, 0.0f, false, 5},
        {"share 0 gives the brightest level present", spread, 0.0f, true, 250},
        {"a share below the end's count stays at it", spread, 0.9f, false, 5},
        {"a share of the end's count passes it, as a cutoff removes that many", spread, 1.0f, false, 100},
        {"the bright end the same way", spread, 1.1f, true, 100},
        {"an empty histogram gives 0 from the dark end", THist{}, 0.5f, false, 0},
        {"an empty histogram gives 255 from the bright end", THist{}, 0.5f, true, 255},
    };
    for (const OrderCase &c : cases) {
        uint64_t total = 0;
        for (uint64_t v : c.Hist) total += v;
        EXPECT_EQ(OrderLevel(c.Hist, total, c.Percent, c.FromBright), c.Expected) << c.Name;
    }
}

TEST(OrderLevel, CountsBeyond32BitsKeepTheirShare) {
    // 2^40 samples at level 10 and 2^33 at level 200: 0.78 % lie at 200.
    const THist h = HistOf({{10, uint64_t{1} << 40}, {200, uint64_t{1} << 33}});
    const uint64_t total = (uint64_t{1} << 40) + (uint64_t{1} << 33);
    EXPECT_EQ(OrderLevel(h, total, 0.7f, true), 200);
    EXPECT_EQ(OrderLevel(h, total, 0.8f, true), 10);
}

// A smooth picture whose channels span lo[c]..hi[c] in a horizontal ramp
// with a vertical ripple, so every level is present in many pixels.
test::TestImage Ramp(int32_t w, int32_t h, int bpp, const int lo[3], const int hi[3]) {
    test::TestImage image(w, h, bpp, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TPixelBytes p{{0, 0, 0, 77}};
            for (int c = 0; c < 3; ++c) {
                const double t = (x + 0.5 * (y % 7)) / (w + 3.0);
                p.Bytes[c] = static_cast<uint8_t>(std::lround(lo[c] + t * (hi[c] - lo[c])));
            }
            image.Set(x, y, p);
        }
    return image;
}

const TPointMeasurement kChannels{pmChannels, 0.05f, 0.02f};
const TPointMeasurement kBalanced{pmBalanced, 0.05f, 0.02f};

TEST(ChannelPoints, IsolatedSpecksMoveNoPoint) {
    const int lo[3] = {40, 30, 20}, hi[3] = {200, 210, 220};
    test::TestImage image = Ramp(64, 48, 3, lo, hi);
    const TChannelPoints clean = MeasureChannelPoints(image.Info(), {pmChannels, 0.0f, 0.0f});
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i) {
        // Specks two pixels apart at least, so each stands alone.
        const int32_t x = static_cast<int32_t>(rng() % 32) * 2, y = static_cast<int32_t>(rng() % 48);
        image.Set(x, y, i % 2 == 0 ? TPixelBytes{{255, 255, 255, 0}} : TPixelBytes{{0, 0, 0, 0}});
    }
    // Even at share 0, where a speck would be the extreme level of a plain
    // histogram.
    const TChannelPoints specked = MeasureChannelPoints(image.Info(), {pmChannels, 0.0f, 0.0f});
    EXPECT_EQ(test::Show(specked.White), test::Show(clean.White));
    EXPECT_EQ(test::Show(specked.Black), test::Show(clean.Black));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(clean.Black.Bytes[c], lo[c], 3) << c;
        EXPECT_NEAR(clean.White.Bytes[c], hi[c], 6) << c;
    }
}

TEST(ChannelPoints, EachChannelTakesItsOwnPoints) {
    // The dark point with a channel at 0: byte 0 is 0 in a third of the
    // picture, the others never reach 0; no channel's point is held back
    // by another's clipping.
    const int lo[3] = {0, 25, 50}, hi[3] = {180, 230, 250};
    test::TestImage image = Ramp(90, 30, 3, lo, hi);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) image.Pixel(x, y)[0] = 0;
    const TChannelPoints p = MeasureChannelPoints(image.Info(), kChannels);
    EXPECT_EQ(p.Black.Bytes[0], 0);
    EXPECT_GE(p.Black.Bytes[1], 25);
    EXPECT_LE(p.Black.Bytes[1], 27);
    EXPECT_GE(p.Black.Bytes[2], 50);
    EXPECT_LE(p.Black.Bytes[2], 52);
    EXPECT_GE(p.White.Bytes[0], 172);
    EXPECT_GE(p.White.Bytes[2], 240);
}

TEST(ChannelPoints, FourthByteKeepsItsRangeAndFlatChannelsStay) {
    const int lo[3] = {10, 90, 30}, hi[3] = {240, 90, 200};  // byte 1 is flat
    test::TestImage image = Ramp(40, 20, 4, lo, hi);
    const TChannelPoints p = MeasureChannelPoints(image.Info(), kChannels);
    EXPECT_EQ(p.Black.Bytes[3], 0);
    EXPECT_EQ(p.White.Bytes[3], 255);
    EXPECT_EQ(p.Black.Bytes[1], 0) << "a channel without a span is left as it is";
    EXPECT_EQ(p.White.Bytes[1], 255);
    EXPECT_LT(p.Black.Bytes[0], p.White.Bytes[0]);
}

TEST(ChannelPoints, OnePixelWideRowsUseEveryPixel) {
    test::TestImage image(1, 50, 3, 1);
    for (int32_t y = 0; y < 50; ++y) image.Set(0, y, TPixelBytes{{uint8_t(100 + y), 60, 70, 0}});
    const TChannelPoints p = MeasureChannelPoints(image.Info(), {pmChannels, 0.0f, 0.0f});
    EXPECT_EQ(p.Black.Bytes[0], 100);
    EXPECT_EQ(p.White.Bytes[0], 149);
}

TEST(ChannelPoints, CountsAreTheSameOnAnyNumberOfThreads) {
    test::TestImage image(123, 77, 3, 0);
    std::mt19937 rng(9);
    image.FillRandom(rng);
    auto one = std::make_unique<TChannelCounts>();
    auto many = std::make_unique<TChannelCounts>();
    CountChannels(image.Info(), *one, 1);
    for (int32_t threads : {2, 5, 64}) {
        CountChannels(image.Info(), *many, threads);
        EXPECT_EQ(many->BySum, one->BySum) << threads;
        EXPECT_EQ(many->PairLow, one->PairLow) << threads;
        EXPECT_EQ(many->PairHigh, one->PairHigh) << threads;
        EXPECT_EQ(many->Pixels, one->Pixels);
    }
}

// A gain that clips one channel: byte 0 (blue) of a ramp times 1.2, held at
// 255. Balanced keeps that channel from reaching its full white goal, as it
// would if the cast had not clipped; plain channels leave it at 255.
TEST(ChannelPoints, ChannelClippedByAGainGetsAShareOfItsWhiteGoal) {
    const int lo[3] = {0, 0, 0}, hi[3] = {250, 250, 250};
    test::TestImage image = Ramp(200, 40, 3, lo, hi);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            uint8_t *p = image.Pixel(x, y);
            p[0] = static_cast<uint8_t>(std::min(255L, std::lround(p[0] * 1.2)));
        }
    const TChannelPoints plain = MeasureChannelPoints(image.Info(), kChannels);
    EXPECT_EQ(plain.White.Bytes[0], 255);
    EXPECT_EQ(plain.WhiteShare[0].Num, plain.WhiteShare[0].Den);
    const TChannelPoints balanced = MeasureChannelPoints(image.Info(), kBalanced);
    const uint8_t goal = SharedGoal(0, 255, balanced.WhiteShare[0]);
    // The unclipped blue levels were 1.2 times the others': 255 / 1.2 = 212.5.
    EXPECT_GE(goal, 205);
    EXPECT_LE(goal, 220);
    for (int c = 1; c < 3; ++c) EXPECT_EQ(SharedGoal(0, 255, balanced.WhiteShare[c]), 255) << c;
}

TEST(ChannelPoints, SharedGoalRoundsHalfToEven) {
    EXPECT_EQ(SharedGoal(0, 255, {1, 2}), 128);  // 127.5
    EXPECT_EQ(SharedGoal(0, 253, {1, 2}), 126);  // 126.5
    EXPECT_EQ(SharedGoal(10, 255, {1, 1}), 255);
    EXPECT_EQ(SharedGoal(200, 100, {1, 2}), 150);  // a falling map
}

struct EngineDeleter {
    void operator()(TTREngine *e) const { TTRFreeEngine(e); }
};

TEST(PointMeasurementSetting, IsKeptPerEngineAndRefusesBadValues) {
    const std::unique_ptr<TTREngine, EngineDeleter> engine(TTRCreateEngine());
    ASSERT_NE(engine, nullptr);
    TPointMeasurement m{-1, -1.0f, -1.0f};
    ASSERT_EQ(TTREngineGetPointMeasurement(engine.get(), &m), TTR_OK);
    EXPECT_EQ(m.Method, pmPixel);
    EXPECT_EQ(m.ClipLow, 0.0f);
    const TPointMeasurement good{pmBalanced, 0.5f, 50.0f};
    ASSERT_EQ(TTREngineSetPointMeasurement(engine.get(), &good), TTR_OK);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TPointMeasurement bad[] = {
        {3, 0, 0},           {-1, 0, 0}, {pmChannels, -0.1f, 0}, {pmChannels, 0, 50.5f}, {pmChannels, nan, 0},
        {pmChannels, 0, nan}};
    for (const TPointMeasurement &b : bad)
        EXPECT_EQ(TTREngineSetPointMeasurement(engine.get(), &b), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTREngineSetPointMeasurement(engine.get(), nullptr), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTREngineSetPointMeasurement(nullptr, &good), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTREngineGetPointMeasurement(nullptr, &m), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTREngineGetPointMeasurement(engine.get(), nullptr), TTR_BAD_ARGUMENT);
    ASSERT_EQ(TTREngineGetPointMeasurement(engine.get(), &m), TTR_OK);
    EXPECT_EQ(m.Method, pmBalanced) << "a refused setting keeps the last good one";
    EXPECT_EQ(m.ClipLow, 0.5f);
    EXPECT_EQ(m.ClipHigh, 50.0f);
}

// A faded picture corrected on an engine that measures per channel: every
// channel is stretched back to the full range, the stored block has the
// size of the classic one, and a repeat gives the same bytes.
TEST(PointMeasurementSetting, CorrectsAFadeAndStoresTheUsualBlock) {
    const int lo[3] = {70, 45, 20}, hi[3] = {210, 185, 160};
    test::TestImage image = Ramp(96, 32, 3, lo, hi);
    std::vector<uint8_t> out(image.Bytes.size());
    const std::unique_ptr<TTREngine, EngineDeleter> engine(TTRCreateEngine());
    ASSERT_NE(engine, nullptr);
    const TPointMeasurement m{pmBalanced, 0.0f, 0.0f};
    ASSERT_EQ(TTREngineSetPointMeasurement(engine.get(), &m), TTR_OK);
    TCorrectionParams p = test::StretchParams(image.Info(), out.data());
    ASSERT_EQ(TTREngineDoImageOperation(engine.get(), ioColorCorrection, &p, nullptr, nullptr), TTR_OK);
    for (int c = 0; c < 3; ++c) {
        uint8_t low = 255, high = 0;
        for (size_t i = static_cast<size_t>(c); i < out.size(); i += 3) {
            low = std::min(low, out[i]);
            high = std::max(high, out[i]);
        }
        EXPECT_EQ(low, 0) << c;
        EXPECT_EQ(high, 255) << c;
    }
    EXPECT_EQ(TTREngineGetLastProcessing(engine.get(), ioColorCorrection, nullptr, 0),
              static_cast<int32_t>(4 + sizeof(TCorrectionTables) + sizeof(TCorrectionPoints) + 8));
    std::vector<uint8_t> again(image.Bytes.size());
    TRepeatParams r{};
    r.Size = sizeof r;
    r.Image = image.Info();
    r.DestBits = again.data();
    ASSERT_EQ(TTREngineDoRepeatedImageOperation(engine.get(), ioColorCorrection, &r, nullptr, nullptr),
              TTR_OK);
    EXPECT_EQ(again, out);
}

}  // namespace
}  // namespace tintora

namespace tintora {
namespace {

// A neutral ramp, and the same ramp with channel exponents (0.8, 1, 1.25)
// on bytes 0, 1, 2: its shadows lean to byte 0 far beyond a scene's colour.
test::TestImage GammaRamp(bool damaged) {
    test::TestImage image(256, 8, 3, 1);
    const double exponents[3] = {0.8, 1.0, 1.25};
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            TPixelBytes p{{0, 0, 0, 0}};
            for (int c = 0; c < 3; ++c)
                p.Bytes[c] = static_cast<uint8_t>(std::lround(
                    damaged ? 255.0 * std::pow(x / 255.0, exponents[c]) : static_cast<double>(x)));
            image.Set(x, y, p);
        }
    return image;
}

TEST(ChannelPoints, ShadowsThatLeanBeyondASceneBendTheChannels) {
    test::TestImage neutral = GammaRamp(false);
    EXPECT_FALSE(MeasureChannelPoints(neutral.Info(), kBalanced).Curved());
    test::TestImage damaged = GammaRamp(true);
    const TChannelPoints p = MeasureChannelPoints(damaged.Info(), kBalanced);
    ASSERT_TRUE(p.Curved());
    EXPECT_LT(p.Exponent[0], 0.95);
    EXPECT_GT(p.Exponent[2], 1.05);
    EXPECT_FALSE(MeasureChannelPoints(damaged.Info(), kChannels).Curved())
        << "pmChannels draws straight maps";
}

// Corrected on an engine, the damaged ramp comes back closer to neutral
// than with straight maps, along a power curve per channel.
TEST(PointMeasurementSetting, BalancedBringsLeaningShadowsBackTowardsNeutral) {
    test::TestImage image = GammaRamp(true);
    const auto spread = [&](int32_t method, uint16_t &kind) {
        std::vector<uint8_t> out(image.Bytes.size());
        const std::unique_ptr<TTREngine, EngineDeleter> engine(TTRCreateEngine());
        const TPointMeasurement m{method, 0.05f, 0.02f};
        EXPECT_EQ(TTREngineSetPointMeasurement(engine.get(), &m), TTR_OK);
        TCorrectionParams p = test::StretchParams(image.Info(), out.data());
        EXPECT_EQ(TTREngineDoImageOperation(engine.get(), ioColorCorrection, &p, nullptr, nullptr), TTR_OK);
        std::vector<uint8_t> block(
            static_cast<size_t>(TTREngineGetLastProcessing(engine.get(), 0, nullptr, 0)));
        TTREngineGetLastProcessing(engine.get(), 0, block.data(), static_cast<int32_t>(block.size()));
        std::memcpy(&kind, block.data() + 4 + sizeof(TCorrectionTables), sizeof kind);
        long total = 0;
        for (size_t i = 0; i < out.size(); i += 3) total += std::abs(int{out[i]} - out[i + 2]);
        return total;
    };
    uint16_t straightKind = 0, curvedKind = 0;
    const long straight = spread(pmChannels, straightKind);
    const long curved = spread(pmBalanced, curvedKind);
    EXPECT_EQ(straightKind, 5);
    EXPECT_EQ(curvedKind, 7);
    EXPECT_LT(curved * 5, straight * 4);
}

}  // namespace
}  // namespace tintora
