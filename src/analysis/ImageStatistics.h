// Measurements of an image or a rectangle of it: extreme pixels, channel-order
// classes, per-channel histograms, mean colours and the reference pickers.
// Rectangles are clipped to the image; nullptr stands for the whole image.
#pragma once

#include <cstdint>

#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {

// The brightCount-th brightest and the darkCount-th darkest pixel by their
// byte sums, the screen split into bands of rows on up to threads threads
// (the result is the same for every count).
void FindExtremePixels(const TImageInfo &info, const TRect *rect, uint16_t brightCount, uint16_t darkCount,
                       bool excludeSaturated, bool excludeZero, TPixelBytes &brightPixel,
                       TPixelBytes &darkPixel, int32_t threads = 1);

bool FindExtremePixel(const TImageInfo &info, const TRect *rect, bool brightest, bool exclude,
                      TPixelBytes &pixel);

int32_t ChannelOrderClass(uint8_t b0, uint8_t b1, uint8_t b2);

void ChannelHistograms(const TImageInfo &info, const TRect *rect, TChannelHistograms &hist, bool clear);

TPixelBytes AreaMeanColor(const TImageInfo &info, const TRect *rect);

TPixelBytes AreasMeanColor(const TImageInfo &info, const TReferenceArea *areas, int32_t areaCount);

// The white (or black) reference pixel of the rectangle by pick mode 1..4;
// another mode gives 255s (or 0s).
TPixelBytes ReferencePixel(const TImageInfo &info, const TRect *rect, int32_t mode, bool white);
TPixelBytes WhiteReferencePixel(const TImageInfo &info, const TRect *rect, int32_t mode);
TPixelBytes BlackReferencePixel(const TImageInfo &info, const TRect *rect, int32_t mode);

}  // namespace tintora
