#include <utility>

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

// Runs the passes: search, thin inside the area, turn the layer gray. Without
// stored ranges the first pass makes them from the samples into `made`, and
// the later passes search for those; every pass searches the source anew,
// so passes build on each other only in place. `status` is the result when
// there is no pass at all.
Status RunPasses(const TImageInfo &image, void *destBits, const TClipArea *area, const TSampleArea *samples,
                 int32_t count, int32_t passes, const TColorRange *stored,
                 platform::BlockPtr<TColorRange> &made, const TProgress &progress, Status status,
                 int32_t threads) {
    const TRect thin = area != nullptr ? TRect{area->Left, area->Top, area->Right, area->Bottom}
                                       : TRect{0, 0, image.Width, image.Height};
    const TRegionHandle region = area != nullptr ? area->Region : nullptr;
    // Every pass searches for the same ranges: a colour cube built by the
    // first serves them all.
    TColorCube cube;
    for (int32_t pass = 1; pass <= passes; ++pass) {
        TOwnedLayer mask;
        const TColorRange *ranges = stored != nullptr ? stored : made.get();
        status = ranges != nullptr ? SearchImage(image, area, ranges, count, mask, threads, &cube)
                                   : SearchImage(image, area, samples, count, made, mask, threads, &cube);
        if (status != Status::Ok) return status;
        // Isolated pixels and pairs stay in the layer; longer runs are edges
        // of real colour areas, not specks.
        ThinLayer(mask.Layer, &thin, region, 2);
        // Kind 3 reads no colour.
        const TTransformRequest r =
            TransformRequestFor(image, destBits, mask.Layer, tkGrayMax, TPixelBytes{});
        status = ApplyTransformation(&r, progress, threads);
        if (status != Status::Ok) break;
    }
    return status;
}

}  // namespace

Status DoLayerJpegFilter(TEngine &engine, const TLayerOperationParams &params, const TProgress &progress) {
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    TSampleArea *split = nullptr;
    int32_t pixelCount = 0;
    // No block also when the samples hold no pixel at all.
    if (!SplitSamples(params.Samples, params.SampleCount, split, pixelCount)) return Status::NoMemory;
    const platform::BlockPtr<TSampleArea> pixels(split);
    platform::BlockPtr<TColorRange> ranges;
    const int32_t passes = params.Value.Passes;
    const Status status = RunPasses(params.Image, params.DestBits, params.Area, pixels.get(), pixelCount,
                                    passes, nullptr, ranges, progress, Status::NoMemory, engine.Threads);
    if (status != Status::Ok) return status;
    TRepeatLayerJpegFilter &repeat = engine.Repeats.LayerJpegFilter();
    repeat.Clear();
    repeat.Ranges.Take(std::move(ranges), pixelCount);
    repeat.Value.Passes = passes;
    repeat.Available = -1;
    return Status::Ok;
}

Status DoRepeatedLayerJpegFilter(const TRepeatLayerJpegFilter &repeat, const TRepeatParams &params,
                                 const TProgress &progress, int32_t threads) {
    if (repeat.Available == 0) return Status::NothingStored;
    if (!ValidGeometry(params.Image)) return Status::BadArgument;
    const int32_t passes = repeat.Value.Passes;
    if (passes < 1) return Status::BadArgument;
    // The stored block is only read; a search given no samples makes none.
    platform::BlockPtr<TColorRange> none;
    return RunPasses(params.Image, params.DestBits, params.Area, nullptr, repeat.Ranges.RangeCount, passes,
                     repeat.Ranges.Ranges, none, progress, Status::BadArgument, threads);
}

}  // namespace tintora
