#include "apply/TransformationKernels.h"
#include "common/ImageGeometry.h"
#include "layers/ColorCube.h"
#include "layers/LayerUnit.h"
#include "layers/SearchUnit.h"
#include "platform/Platform.h"
#include "process/DriverRequests.h"
#include "process/ProcessUnit.h"

namespace tintora {

namespace {

// Runs the passes: search, thin inside the area, turn the layer gray. The
// ranges are made by the first pass when nil and handed back; every pass
// searches the source anew, so passes build on each other only in place.
Status RunPasses(const TImageInfo &image, void *destBits, const TClipArea *area, const TSampleArea *samples,
                 int32_t count, int32_t passes, TColorRange *&ranges, TProgressCallback progress,
                 Status status) {
    const TRect thin = area != nullptr ? TRect{area->Left, area->Top, area->Right, area->Bottom}
                                       : TRect{0, 0, image.Width, image.Height};
    const TRegionHandle region = area != nullptr ? area->Region : nullptr;
    // Every pass searches for the same ranges: a colour cube built by the
    // first serves them all.
    TColorCube cube;
    for (int32_t pass = 1; pass <= passes; ++pass) {
        TLayerBitmap mask{};
        status = SearchImage(image, area, samples, count, ranges, mask, &cube);
        if (status != Status::Ok) return status;
        // Isolated pixels and pairs stay in the layer; longer runs are edges
        // of real colour areas, not specks.
        ThinLayer(mask, &thin, region, 2);
        // Kind 3 reads no colour.
        const TTransformRequest r = TransformRequestFor(image, destBits, mask, tkGrayMax, TPixelBytes{});
        status = ApplyTransformation(&r, progress);
        FreeLayer(mask);
        if (status != Status::Ok) break;
    }
    return status;
}

}  // namespace

Status DoLayerJpegFilter(const TLayerOperationParams &params, TProgressCallback progress) {
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    TSampleArea *pixels = nullptr;
    int32_t pixelCount = 0;
    // No block also when the samples hold no pixel at all.
    if (!SplitSamples(params.Samples, params.SampleCount, pixels, pixelCount)) return Status::NoMemory;
    TColorRange *ranges = nullptr;
    const int32_t passes = params.Value.Passes;
    const Status status = RunPasses(params.Image, params.DestBits, params.Area, pixels, pixelCount, passes,
                                    ranges, progress, Status::NoMemory);
    if (status == Status::Ok) {
        TRepeatLayerJpegFilter &repeat = LayerJpegFilterRepeat();
        repeat.Clear();
        repeat.Ranges.Take(ranges, pixelCount);
        repeat.Value.Passes = passes;
        repeat.Available = -1;
    } else {
        FreeRanges(ranges);
    }
    platform::FreeBlock(pixels);
    return status;
}

Status DoRepeatedLayerJpegFilter(const TRepeatLayerJpegFilter &repeat, const TRepeatParams &params,
                                 TProgressCallback progress) {
    if (repeat.Available == 0) return Status::NothingStored;
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    const int32_t passes = repeat.Value.Passes;
    if (passes < 1) return Status::BadArgument;
    TColorRange *ranges = repeat.Ranges.Ranges;
    const Status status = RunPasses(params.Image, params.DestBits, params.Area, nullptr,
                                    repeat.Ranges.RangeCount, passes, ranges, progress, Status::BadArgument);
    // The stored block is only read; a search given no samples makes none.
    return status;
}

}  // namespace tintora
