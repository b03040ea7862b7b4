// The colour-range search: sample areas become colour ranges, and the pixels
// whose colour numbers fall in a range are marked in a layer.
#pragma once

#include <cstdint>

#include "common/RecordLayout.h"
#include "common/Status.h"
#include "layers/LayerUnit.h"
#include "tintora.h"

namespace tintora {

struct TSampleStats {
    float MinRG, MaxRG, MinBG, MaxBG;  // single precision ratios
    uint8_t MinMax;
    uint16_t MaxMax;  // wide enough for 255 + 1
};

// The engine's own search record.
constexpr uint32_t kSearchRequestSize = 48;  // its size on 32-bit targets
struct TSearchRequest {
    uint32_t Size;
    TImageInfo Image;
    const TClipArea *Area;
    const TSampleArea *Samples;
    int32_t SampleCount;
    uint8_t *LayerBits;     // written
    int32_t LayerRowBytes;  // written
};

static_assert(sizeof(TSearchRequest) == OnTarget(kSearchRequestSize, 80));

void SampleStatistics(const TImageInfo &image, const TSampleArea &sample, TSampleStats &stats);
void WidenRange(const TSampleStats &stats, int32_t tolerance, TColorRange &range);

// A global block of count ranges, or nullptr; release with FreeRanges.
TColorRange *MakeColorRanges(const TSampleArea *samples, int32_t count);
void FreeRanges(TColorRange *&ranges);

// Marks the pixels of the area whose colour numbers fall in any range. A
// readable image (ValidGeometry, a buffer) is required: otherwise 1.
Status SearchLayer(const TImageInfo &image, const TClipArea *area, const TColorRange *ranges,
                   TProgressCallback progress, TLayerBitmap &layer, int32_t count);

class TColorCube;

// How the ranges are tested: Automatic picks the colour cube when it pays;
// Cube falls back to Direct when the cube's block cannot be obtained. All
// give the same layer. A caller that searches the same ranges again may
// pass a cube of its own: a cube built there is used as it stands, and one
// built by this search stays in it for the next. Without a region the rows
// are searched in bands on up to threads threads (the layer is the same);
// a region's membership test is asked on the caller's thread only.
enum class SearchMethod { Automatic, Direct, Cube };
Status SearchLayerUsing(SearchMethod method, const TImageInfo &image, const TClipArea *area,
                        const TColorRange *ranges, TProgressCallback progress, TLayerBitmap &layer,
                        int32_t count, TColorCube *cube = nullptr, int32_t threads = 1);

// The straightforward scan, every range tested in order for every pixel: the
// reference the fast search is checked against.
Status SearchLayerReference(const TImageInfo &image, const TClipArea *area, const TColorRange *ranges,
                            TProgressCallback progress, TLayerBitmap &layer, int32_t count);

// ranges nullptr: made from the samples and handed back (the caller owns it).
// cube: as for SearchLayerUsing, for callers that repeat the same search.
Status FindColorLayer(TSearchRequest &request, TColorRange *&ranges, TProgressCallback progress,
                      TColorCube *cube = nullptr, int32_t threads = 1);

// One single-pixel sample per pixel of the samples, in a global block.
bool SplitSamples(const TSampleArea *samples, int32_t count, TSampleArea *&pixels, int32_t &pixelCount);

}  // namespace tintora
