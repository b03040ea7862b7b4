/*
 * Finds a colour layer in an image and transforms the image through it, either from fresh samples
 * or from ranges kept by an earlier run. Both drivers check their arguments, let SearchImage fill
 * a mask and hand that mask to Transform. A successful first run stores its ranges and value in
 * the engine, and the repeated run reads them back, so it needs no samples.
 */
#include <utility>

#include "apply/TransformationKernels.h"
#include "common/ImageGeometry.h"
#include "layers/LayerUnit.h"
#include "layers/SearchUnit.h"
#include "process/DriverRequests.h"
#include "process/ProcessUnit.h"

namespace tintora {

namespace {

Status Transform(const TImageInfo &image, void *destBits, const TOwnedLayer &mask, int32_t kind,
                 TPixelBytes colour, const TProgress &progress, int32_t threads) {
    const TTransformRequest r = TransformRequestFor(image, destBits, mask.Layer, kind, colour);
    return ApplyTransformation(&r, progress, threads);
}

bool KnownKind(int32_t transformKind) {
    return transformKind >= tkColorize && transformKind <= tkFillOutside;
}

}  // namespace

Status DoLayerTransformation(TEngine &engine, const TLayerOperationParams &params, int32_t transformKind,
                             const TProgress &progress) {
    // The kind is checked before it selects a repeat object further down.
    if (!KnownKind(transformKind) || !ValidGeometry(params.Image)) return Status::BadArgument;
    platform::BlockPtr<TColorRange> ranges;
    TOwnedLayer mask;
    Status status = SearchImage(params.Image, params.Area, params.Samples, params.SampleCount, ranges, mask,
                                engine.Threads);
    if (status == Status::Ok)
        status = Transform(params.Image, params.DestBits, mask, transformKind, params.Value.Color, progress,
                           engine.Threads);
    // Leaving before the repeat object is touched keeps the previously stored operation usable
    // when the search or the transformation fails.
    if (status != Status::Ok) return status;
    TRepeatLayerTransformation &repeat = engine.Repeats.LayerTransformation(transformKind);
    repeat.Clear();
    // The range block changes owner here, so the local pointer must not be used afterwards.
    repeat.Ranges.Take(std::move(ranges), params.SampleCount);
    repeat.Value = params.Value;
    repeat.Available = -1;
    return Status::Ok;
}

Status DoRepeatedLayerTransformation(const TRepeatLayerTransformation &repeat, const TRepeatParams &params,
                                     int32_t transformKind, const TProgress &progress, int32_t threads) {
    if (repeat.Available == 0) return Status::NothingStored;
    if (!KnownKind(transformKind) || !ValidGeometry(params.Image)) return Status::BadArgument;
    TOwnedLayer mask;
    const Status status =
        SearchImage(params.Image, params.Area, repeat.Ranges.Ranges, repeat.Ranges.RangeCount, mask, threads);
    if (status != Status::Ok) return status;
    // The colour comes from the stored value; params supplies only the image, destination and
    // area.
    return Transform(params.Image, params.DestBits, mask, transformKind, repeat.Value.Color, progress,
                     threads);
}

}  // namespace tintora
