// The built-in engine as the tests reach it: its repeat objects and preset,
// and the drivers run on it, as the classic exports run them.
#pragma once

#include <cstdint>

#include "interface/Library.h"
#include "process/ProcessUnit.h"

namespace tintora {

// Hands out a reference into the engine, not a copy. The accessors below reach their repeat
// objects through it, so what a test changes there stays changed for the engine's next operation.
inline TRepeatSet &BuiltInRepeats() {
    return BuiltInEngine().Repeats;
}
// Passes on the pointer from Object as it stands, with no check on kind or on the result.
inline TRepeatBase *RepeatObject(uint32_t kind) {
    return BuiltInRepeats().Object(kind);
}
inline TRepeatColorCorrection &ColorCorrectionRepeat() {
    return BuiltInRepeats().ColorCorrection();
}
inline TRepeatLayerCorrection &LayerCorrectionRepeat() {
    return BuiltInRepeats().LayerCorrection();
}
// transformKind goes on without a range check, so the caller must pass one that
// LayerTransformation accepts.
inline TRepeatLayerTransformation &LayerTransformationRepeat(int32_t transformKind) {
    return BuiltInRepeats().LayerTransformation(transformKind);
}
inline TRepeatLayerJpegFilter &LayerJpegFilterRepeat() {
    return BuiltInRepeats().LayerJpegFilter();
}

// The extra first argument picks the overload that takes an engine, so this wrapper does not call
// itself. The same holds for the drivers below; the inner Status comes back unchanged.
inline Status DoColorCorrection(const TCorrectionParams &params, const TProgress &progress) {
    return DoColorCorrection(BuiltInEngine(), params, progress);
}
inline Status PreviewColorCorrection(const TPreviewParams &params) {
    return PreviewColorCorrection(BuiltInEngine(), params);
}
inline Status DoLayerCorrection(const TCorrectionParams &params, const TProgress &progress) {
    return DoLayerCorrection(BuiltInEngine(), params, progress);
}
inline Status PreviewLayerCorrection(const TPreviewParams &params) {
    return PreviewLayerCorrection(BuiltInEngine(), params);
}
inline Status DoLayerTransformation(const TLayerOperationParams &params, int32_t transformKind,
                                    const TProgress &progress) {
    return DoLayerTransformation(BuiltInEngine(), params, transformKind, progress);
}
inline Status DoLayerJpegFilter(const TLayerOperationParams &params, const TProgress &progress) {
    return DoLayerJpegFilter(BuiltInEngine(), params, progress);
}

}  // namespace tintora
