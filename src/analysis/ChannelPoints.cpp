#include "analysis/ChannelPoints.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/Bands.h"
#include "common/ImageGeometry.h"
#include "tables/MathProcs.h"

namespace tintora {

namespace {

// Counts of a run of rows in 32-bit bins, two sets taken in turn so that
// equal neighbouring levels do not wait on one another; added into the
// 64-bit counts before any bin could overflow.
struct TRunCounts {
    std::array<std::array<std::array<uint32_t, 256>, 3>, 2> Low{};
    std::array<std::array<std::array<uint32_t, 256>, 3>, 2> High{};
    uint64_t Pixels = 0;

    void AddTo(TChannelCounts &counts) const {
        for (size_t k = 0; k < 2; ++k) {
            for (size_t c = 0; c < 3; ++c)
                for (size_t v = 0; v < 256; ++v) {
                    counts.PairLow[c][v] += Low[k][c][v];
                    counts.PairHigh[c][v] += High[k][c][v];
                }
        }
    }
};

// A run is added in before its pixels reach this count.
constexpr uint64_t kRunPixels = uint64_t{1} << 31;

inline void CountPair(const uint8_t *a, const uint8_t *b, size_t set, TRunCounts &run) {
    for (size_t c = 0; c < 3; ++c) {
        const uint8_t low = a[c] < b[c] ? a[c] : b[c];
        const uint8_t high = a[c] < b[c] ? b[c] : a[c];
        ++run.Low[set][c][low];
        ++run.High[set][c][high];
    }
}

template <int Bpp>
void CountRow(const uint8_t *row, int32_t width, TRunCounts &run) {
    int32_t x = 0;
    for (; x + 3 < width; x += 4) {
        CountPair(row + x * Bpp, row + (x + 1) * Bpp, 0, run);
        CountPair(row + (x + 2) * Bpp, row + (x + 3) * Bpp, 1, run);
    }
    if (x + 1 < width) {
        CountPair(row + x * Bpp, row + (x + 1) * Bpp, 0, run);
        x += 2;
    }
    if (x < width) {
        // The last pixel of an odd row pairs with its left neighbour (a lone
        // pixel with itself).
        const uint8_t *p = row + x * Bpp;
        const uint8_t *left = x > 0 ? p - Bpp : p;
        for (size_t c = 0; c < 3; ++c) {
            ++run.Low[1][c][left[c] < p[c] ? left[c] : p[c]];
            ++run.High[1][c][left[c] < p[c] ? p[c] : left[c]];
        }
    }
    run.Pixels += static_cast<uint64_t>(width);
}

// The shadows are told from every fourth row: a sample that keeps the
// second statistic's cost a quarter of the pairs'.
constexpr int32_t kShadowRowStep = 4;

template <int Bpp>
void CountShadowRow(const uint8_t *row, int32_t width, TChannelCounts &counts) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t *p = row + x * Bpp;
        const auto sum = static_cast<size_t>(p[0] + p[1] + p[2]);
        ++counts.BySum[sum];
        for (size_t c = 0; c < 3; ++c) counts.LevelsBySum[c][sum] += p[c];
    }
}

void CountRows(const TImageInfo &info, int32_t first, int32_t count, TChannelCounts &counts) {
    auto run = std::make_unique<TRunCounts>();
    for (int32_t y = first; y < first + count; ++y) {
        if (run->Pixels + static_cast<uint64_t>(info.Width) >= kRunPixels) {
            run->AddTo(counts);
            *run = TRunCounts{};
        }
        const uint8_t *row = RowAt(info, y);
        const bool shadows = y % kShadowRowStep == 0;
        if (info.BytesPerPixel == 4) {
            CountRow<4>(row, info.Width, *run);
            if (shadows) CountShadowRow<4>(row, info.Width, counts);
        } else {
            CountRow<3>(row, info.Width, *run);
            if (shadows) CountShadowRow<3>(row, info.Width, counts);
        }
    }
    run->AddTo(counts);
    const auto width = static_cast<uint64_t>(info.Width);
    counts.Pixels += width * static_cast<uint64_t>(count);
    counts.Pairs += (width + 1) / 2 * static_cast<uint64_t>(count);
}

// percent of total as a whole number of samples, rounded down; the share is
// taken in millionths of the total so that the same count comes out on
// every target.
uint64_t ShareOf(uint64_t total, float percent) {
    const auto perMillion = static_cast<uint64_t>(std::lround(static_cast<double>(percent) * 10000.0));
    return total / 1000000 * perMillion + total % 1000000 * perMillion / 1000000;
}

}  // namespace

void TChannelCounts::Add(const TChannelCounts &other) {
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            PairLow[c][v] += other.PairLow[c][v];
            PairHigh[c][v] += other.PairHigh[c][v];
        }
    for (size_t v = 0; v < BySum.size(); ++v) {
        BySum[v] += other.BySum[v];
        for (size_t c = 0; c < 3; ++c) LevelsBySum[c][v] += other.LevelsBySum[c][v];
    }
    Pixels += other.Pixels;
    Pairs += other.Pairs;
}

void CountChannels(const TImageInfo &info, TChannelCounts &counts, int32_t threads) {
    counts = TChannelCounts{};
    if (!ReadableImage(info)) return;
    const int32_t bands = BandCount(info.Height, int64_t{info.Width} * info.BytesPerPixel, threads);
    if (bands == 1) {
        CountRows(info, 0, info.Height, counts);
        return;
    }
    std::vector<TChannelCounts> parts(static_cast<size_t>(bands));
    RunEachBand(info.Height, bands, [&](int32_t band, int32_t first, int32_t count) {
        CountRows(info, first, count, parts[static_cast<size_t>(band)]);
    });
    for (const TChannelCounts &part : parts) counts.Add(part);
}

uint8_t OrderLevel(const TChannelCounts::THistogram64 &hist, uint64_t total, float percent, bool fromBright) {
    const uint64_t cut = ShareOf(total, percent);
    uint64_t seen = 0;
    for (int i = 0; i < 256; ++i) {
        const int level = fromBright ? 255 - i : i;
        seen += hist[static_cast<size_t>(level)];
        if (seen > cut) return static_cast<uint8_t>(level);
    }
    return fromBright ? 255 : 0;
}

bool ValidMeasurement(const TPointMeasurement &m) {
    const auto share = [](float p) { return p >= 0.0f && p <= 50.0f; };  // false for NaN
    return m.Method >= pmPixel && m.Method <= pmBalanced && share(m.ClipLow) && share(m.ClipHigh);
}

namespace {

// A channel's share of pixels at its highest level, in millionths, and
// whether that level stands out of the levels below it as a clipped end
// does: more than 16 times the mean count of the five populated levels
// below it.
struct TTopLevel {
    uint64_t PerMillion = 0;
    bool Spike = false;
};

TTopLevel TopLevelOf(const TChannelCounts::THistogram64 &hist, uint64_t total) {
    TTopLevel top;
    int level = 255;
    while (level >= 0 && hist[static_cast<size_t>(level)] == 0) --level;
    if (level < 0 || total == 0) return top;
    const uint64_t count = hist[static_cast<size_t>(level)];
    top.PerMillion = count / total * 1000000 + count % total * 1000000 / total;
    uint64_t below = 0;
    int found = 0;
    for (int v = level - 1; v >= 0 && found < 5; --v)
        if (hist[static_cast<size_t>(v)] != 0) {
            below += hist[static_cast<size_t>(v)];
            ++found;
        }
    // count > 16 * (below / 5), in whole numbers.
    top.Spike = found == 5 && count * 5 > 16 * below;
    return top;
}

// A clipped end holds at least 0.5 % of the pixels and 4 times the share of
// either other channel's highest level (taken as at least 0.01 %).
constexpr uint64_t kClippedPerMillion = 5000;
constexpr uint64_t kOtherFloorPerMillion = 100;
// The rank just below the clipped end at which the channels are compared,
// in percent beyond the end's own share.
constexpr float kRankMargin = 0.5f;

}  // namespace

void ShareClippedWhites(const TChannelCounts &counts, TChannelPoints &points) {
    // The pairs' lower levels: a clipped end is clipped in both pixels of
    // its pairs.
    const uint64_t n = counts.Pairs;
    if (n == 0) return;
    std::array<TTopLevel, 3> top;
    for (int c = 0; c < 3; ++c) top[static_cast<size_t>(c)] = TopLevelOf(counts.PairLow[c], n);
    for (int c = 0; c < 3; ++c) {
        const int a = (c + 1) % 3, b = (c + 2) % 3;
        const TTopLevel &t = top[static_cast<size_t>(c)];
        const uint64_t others = std::max({top[static_cast<size_t>(a)].PerMillion,
                                          top[static_cast<size_t>(b)].PerMillion, kOtherFloorPerMillion});
        if (!t.Spike || t.PerMillion <= kClippedPerMillion || t.PerMillion <= 4 * others) continue;
        // Just below the clipped end, channel c is taken to stand where the
        // other two stand between their own black and white points: its
        // white share is (w - k) / (q - k) times their mean position there.
        const float rank = static_cast<float>(t.PerMillion) / 10000.0f + kRankMargin;
        if (rank > 50.0f) continue;
        const auto level = [&](int k) { return int64_t{OrderLevel(counts.PairLow[k], n, rank, true)}; };
        const auto black = [&](int k) { return int64_t{points.Black.Bytes[k]}; };
        const auto white = [&](int k) { return int64_t{points.White.Bytes[k]}; };
        const int64_t qc = level(c) - black(c);
        const int64_t qa = level(a) - black(a), qb = level(b) - black(b);
        const int64_t wa = white(a) - black(a), wb = white(b) - black(b), wc = white(c) - black(c);
        if (qc <= 0 || qa <= 0 || qb <= 0 || wa <= 0 || wb <= 0 || wc <= 0) continue;
        int64_t num = wc * (qa * wb + qb * wa);
        int64_t den = 2 * qc * wa * wb;
        if (num >= den) continue;  // only ever lowers the channel's white goal
        // A cast is taken as a gain of at most 1.25: the share is at least
        // 4/5, where a deep clipped end (a clipped sky) would ask for more.
        if (num * 5 < den * 4) {
            num = 4;
            den = 5;
        }
        points.WhiteShare[static_cast<size_t>(c)] = {num, den};
    }
}

namespace {

// The darkest tenth of the pixels by their sums is the picture's shadows.
constexpr uint64_t kShadowShareDivisor = 10;
// A lean of the shadows up to this (as the log of a channel's exponent) is
// taken as the scene's own colour and left alone; only what goes beyond it
// is corrected, and at most the limit.
constexpr double kSceneLean = 0.075;
constexpr double kMostLean = 0.5;
// Shadows brighter than this share of the range, or darker than this
// level (a black surround, where a level or two of noise is a large
// ratio), tell no lean.
constexpr double kBrightestShadows = 0.9;
constexpr double kDarkestShadows = 8.0;

}  // namespace

void BalanceShadows(const TChannelCounts &counts, TChannelPoints &points) {
    uint64_t sampled = 0;
    for (uint64_t n : counts.BySum) sampled += n;
    if (sampled == 0) return;
    const uint64_t k = std::max<uint64_t>(1, sampled / kShadowShareDivisor);
    // The channels' level sums over the k darkest sampled pixels: whole sums
    // first, then the share of the sum where the k-th pixel lies.
    std::array<double, 3> total{};
    uint64_t taken = 0;
    for (size_t s = 0; s < counts.BySum.size() && taken < k; ++s) {
        const uint64_t n = counts.BySum[s];
        if (n == 0) continue;
        const uint64_t use = std::min(n, k - taken);
        for (size_t c = 0; c < 3; ++c)
            total[c] += static_cast<double>(counts.LevelsBySum[c][s]) *
                        (static_cast<double>(use) / static_cast<double>(n));
        taken += use;
    }
    std::array<double, 3> level{};  // each channel's mean shadow level between its points, 1..254
    double logSum = 0.0;
    for (size_t c = 0; c < 3; ++c) {
        const double b = points.Black.Bytes[c], w = points.White.Bytes[c];
        const double mean = total[c] / static_cast<double>(k);
        const double stretched = (mean - b) * 255.0 / (w - b) + 0.5;
        level[c] = std::clamp(stretched, 1.0, 254.0);
        logSum += std::log(level[c] / 255.0);
    }
    const double reference = logSum / 3.0;  // log of the geometric mean, below 0
    if (reference > std::log(kBrightestShadows) || reference < std::log(kDarkestShadows / 255.0)) return;
    for (int c = 0; c < 3; ++c) {
        const double lean = std::log(std::log(level[static_cast<size_t>(c)] / 255.0) / reference);
        const double beyond = std::max(std::fabs(lean) - kSceneLean, 0.0);
        if (beyond == 0.0) continue;
        points.Exponent[static_cast<size_t>(c)] = std::exp(std::copysign(std::min(beyond, kMostLean), lean));
    }
}

uint8_t SharedGoal(uint8_t black, uint8_t white, TChannelPoints::TShare share) {
    if (share.Den <= 0) return white;
    // black + (white - black) * num / den, rounded half to even.
    const int64_t scaled = (int64_t{white} - black) * share.Num;
    int64_t q = scaled / share.Den, r = scaled % share.Den;
    if (r < 0) {
        r += share.Den;
        --q;
    }
    if (2 * r > share.Den || (2 * r == share.Den && (q & 1) != 0)) ++q;
    const int64_t v = black + q;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

TChannelPoints MeasureChannelPoints(const TImageInfo &info, const TPointMeasurement &measurement,
                                    int32_t threads) {
    TChannelPoints points;
    auto counts = std::make_unique<TChannelCounts>();
    CountChannels(info, *counts, threads);
    if (counts->Pixels == 0) return points;
    for (int c = 0; c < 3; ++c) {
        const auto &bright = counts->PairLow[c];
        const auto &dark = counts->PairHigh[c];
        const uint64_t total = counts->Pairs;
        const uint8_t w = OrderLevel(bright, total, measurement.ClipHigh, true);
        const uint8_t b = OrderLevel(dark, total, measurement.ClipLow, false);
        // A channel without a span (one level, or points crossed) is left
        // as it is.
        points.White.Bytes[c] = w > b ? w : uint8_t{255};
        points.Black.Bytes[c] = w > b ? b : uint8_t{0};
    }
    if (measurement.Method == pmBalanced) {
        ShareClippedWhites(*counts, points);
        BalanceShadows(*counts, points);
    }
    return points;
}

}  // namespace tintora
