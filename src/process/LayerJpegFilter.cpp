#include <cstdint>
#include <cstring>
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

// What the next pass's search finds, known from this pass's: Same when the
// destination lies apart from the searched image, so the image stays as it
// is; Changed when they are one buffer, so only the pixels turned gray
// changed. Anything else (rows sharing bytes, buffers that partly overlap)
// is searched again.
enum class NextSearch { Again, Same, Changed };

NextSearch NextSearchOf(const TImageInfo &image, const void *destBits) {
    const int64_t rowBytes = int64_t{image.Width} * image.BytesPerPixel;
    if (!RowsStored(image.Orientation) || image.RowStride < rowBytes || destBits == nullptr)
        return NextSearch::Again;
    if (destBits == image.Bits) return NextSearch::Changed;
    const auto span = static_cast<uintptr_t>((int64_t{image.Height} - 1) * image.RowStride + rowBytes);
    const auto source = reinterpret_cast<uintptr_t>(image.Bits);
    const auto dest = reinterpret_cast<uintptr_t>(destBits);
    return dest - source >= span && source - dest >= span ? NextSearch::Same : NextSearch::Again;
}

// A copy of the layer in a new one; false when there is no memory for it.
bool CopyLayer(const TLayerBitmap &from, TLayerBitmap &to) {
    if (!AllocLayer(from.Width, from.Height, to)) return false;
    std::memcpy(to.Bits, from.Bits, static_cast<size_t>(from.Height) * static_cast<size_t>(from.RowBytes));
    return true;
}

// Runs the passes: search, thin inside the area, turn the layer gray. Without
// stored ranges the first pass makes them from the samples into `made`, and
// the later passes search for those; every pass searches the source anew,
// so passes build on each other only in place. `status` is the result when
// there is no pass at all.
//
// Where the next search is known, a later pass needs no search. Apart, it
// finds the first pass's layer again, and turns the same pixels gray. In
// place, it finds the previous layer less some of the pixels just turned
// gray: those no longer in range. None of them lay in a window the thinning
// cleared, so leaving them out changes no window's outcome, and what the
// thinning leaves is a part of what is gray already: the pass changes
// nothing, and its gray step is given an empty layer. Either way each pass
// still allocates one layer, as its search would, and reports its rows.
Status RunPasses(const TImageInfo &image, void *destBits, const TClipArea *area, const TSampleArea *samples,
                 int32_t count, int32_t passes, const TColorRange *stored,
                 platform::BlockPtr<TColorRange> &made, const TProgress &progress, Status status,
                 int32_t threads) {
    const TRect thin = area != nullptr ? TRect{area->Left, area->Top, area->Right, area->Bottom}
                                       : TRect{0, 0, image.Width, image.Height};
    const TRegionHandle region = area != nullptr ? area->Region : nullptr;
    const NextSearch next = NextSearchOf(image, destBits);
    // Every pass searches for the same ranges: a colour cube built by the
    // first serves them all.
    TColorCube cube;
    TOwnedLayer known;  // the thinned layer of the next pass, when it is known
    for (int32_t pass = 1; pass <= passes; ++pass) {
        TOwnedLayer mask;
        if (known.Layer.Bits != nullptr) {
            std::swap(mask.Layer, known.Layer);
        } else {
            status = stored != nullptr || made != nullptr
                         ? SearchImage(image, area, stored != nullptr ? stored : made.get(), count, mask,
                                       threads, &cube)
                         : SearchImage(image, area, samples, count, made, mask, threads, &cube);
            if (status != Status::Ok) return status;
            // Isolated pixels and pairs stay in the layer; longer runs are
            // edges of real colour areas, not specks.
            ThinLayer(mask.Layer, &thin, region, 2);
        }
        // No memory for the next pass's layer fails that pass, as its search would.
        bool noMemory = false;
        if (pass < passes && next == NextSearch::Same)
            noMemory = !CopyLayer(mask.Layer, known.Layer);
        else if (pass < passes && next == NextSearch::Changed)
            noMemory = !AllocLayer(image.Width, image.Height, known.Layer);
        // Kind 3 reads no colour.
        const TTransformRequest r =
            TransformRequestFor(image, destBits, mask.Layer, tkGrayMax, TPixelBytes{});
        status = ApplyTransformation(&r, progress, threads);
        if (status != Status::Ok) break;
        if (noMemory) return Status::NoMemory;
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
