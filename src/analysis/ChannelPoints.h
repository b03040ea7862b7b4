// Black and white points taken per channel from order statistics of the
// whole picture: the engine's measurements beside the extreme-pixel search.
#pragma once

#include <array>
#include <cstdint>

#include "tintora.h"

namespace tintora {

// What the measurement reads of a picture, in one pass. A row's pixels are
// taken in pairs of horizontal neighbours (0 and 1, 2 and 3, ...; the last
// pixel of an odd row pairs with its left neighbour, a lone pixel with
// itself), and for each colour channel (bytes 0..2) the histograms of the
// lower and of the higher level of each pair are counted. A single pixel
// brighter (or darker) than its neighbour reaches the bright (dark) end of
// these histograms only through its neighbour's level, so isolated specks
// cannot move a point taken there.
struct TChannelCounts {
    using THistogram64 = std::array<uint64_t, 256>;
    std::array<THistogram64, 3> PairLow{};   // the lower level of each pair: the white point's side
    std::array<THistogram64, 3> PairHigh{};  // the higher level of each pair: the black point's side
    // Over every fourth row (rows 0, 4, 8, ... in picture order): how many
    // pixels have each sum of bytes 0..2 (0..765), and each channel's levels
    // summed over them.
    std::array<uint64_t, 766> BySum{};
    std::array<std::array<uint64_t, 766>, 3> LevelsBySum{};
    uint64_t Pixels = 0;
    uint64_t Pairs = 0;

    void Add(const TChannelCounts &other);
};

// Counts the whole picture (rows split into bands on up to threads threads;
// the counts are the same for every thread count).
void CountChannels(const TImageInfo &info, TChannelCounts &counts, int32_t threads = 1);

// The level at which percent of the hist's samples lie strictly on the far
// side: from the dark end the smallest level whose count from 0 up exceeds
// the share, from the bright end the largest whose count from 255 down
// does. percent 0 gives the darkest (brightest) level present; 0 (255) when
// the histogram is empty.
uint8_t OrderLevel(const TChannelCounts::THistogram64 &hist, uint64_t total, float percent, bool fromBright);

// Whether the measurement is known and its shares lie in 0..50 percent.
bool ValidMeasurement(const TPointMeasurement &measurement);

// What a measurement other than pmPixel finds. Bytes 0..2 are measured; a
// fourth byte keeps its full range (0 and 255), so that alpha or padding is
// never stretched. WhiteShare[c] = Num / Den (1 unless pmBalanced found
// channel c clipped by a cast) is the part of the span from the black goal
// to the white goal that channel c's white point is to reach.
struct TChannelPoints {
    TPixelBytes White{{255, 255, 255, 255}};
    TPixelBytes Black{{0, 0, 0, 0}};
    struct TShare {
        int64_t Num = 1;
        int64_t Den = 1;
    };
    std::array<TShare, 3> WhiteShare{};
    // pmBalanced: the exponent of each channel's curve between its black and
    // white points that brings the darkest tenth of the picture to neutral
    // (1: a straight map); all 1 unless some channel's shadows lean beyond
    // what a scene's own colour gives them.
    std::array<double, 3> Exponent{1.0, 1.0, 1.0};
    bool Curved() const { return Exponent[0] != 1.0 || Exponent[1] != 1.0 || Exponent[2] != 1.0; }
};

TChannelPoints MeasureChannelPoints(const TImageInfo &info, const TPointMeasurement &measurement,
                                    int32_t threads = 1);

// Finds the channels that pmBalanced takes as clipped by a cast, from the
// counts and the points already taken, and sets their white shares.
void ShareClippedWhites(const TChannelCounts &counts, TChannelPoints &points);

// Sets the exponents of the channels whose shadows (the darkest tenth of
// the counted rows' pixels by their sums) lean, from the counts and the
// points already taken.
void BalanceShadows(const TChannelCounts &counts, TChannelPoints &points);

// black + (white - black) * share, rounded half to even and held in 0..255.
uint8_t SharedGoal(uint8_t black, uint8_t white, TChannelPoints::TShare share);

}  // namespace tintora
