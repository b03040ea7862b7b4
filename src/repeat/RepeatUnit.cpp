#include "repeat/RepeatUnit.h"

#include <new>

namespace tintora {

void TRangeBlock::Release() {
    platform::FreeBlock(Ranges);
    Ranges = nullptr;
    RangeCount = 0;
}

void TRangeBlock::Take(platform::BlockPtr<TColorRange> ranges, int32_t count) {
    Release();
    Ranges = ranges.release();
    RangeCount = count;
}

void TRepeatLayerCorrection::Clear() {
    TRepeatBase::Clear();
    Ranges.Release();
}

void TRepeatLayerRanges::Clear() {
    TRepeatBase::Clear();
    Ranges.Release();
}

namespace {

// Kinds 0..5 in the order they are created and destroyed.
TRepeatBase *repeatObjects[kRepeatKinds] = {};

// Objects that could not be created at load stand in as empty ones.
TRepeatColorCorrection fallbackColor;
TRepeatLayerCorrection fallbackLayer;
TRepeatLayerTransformation fallbackTransformation[3];
TRepeatLayerJpegFilter fallbackJpeg;

}  // namespace

TRepeatBase *PresetRepeat = nullptr;
uint32_t PresetKind = 0;

TRepeatBase *CreateRepeatObject(uint32_t kind) {
    if (!platform::AllocationPermitted()) return nullptr;
    switch (kind) {
        case 0:
            return new (std::nothrow) TRepeatColorCorrection;
        case 1:
            return new (std::nothrow) TRepeatLayerCorrection;
        case 2:
        case 3:
        case 4:
            return new (std::nothrow) TRepeatLayerTransformation;
        case 5:
            return new (std::nothrow) TRepeatLayerJpegFilter;
        default:
            return nullptr;
    }
}

TRepeatBase *RepeatObject(uint32_t kind) {
    if (kind >= kRepeatKinds) return nullptr;
    if (repeatObjects[kind] != nullptr) return repeatObjects[kind];
    switch (kind) {
        case 0:
            return &fallbackColor;
        case 1:
            return &fallbackLayer;
        case 5:
            return &fallbackJpeg;
        default:
            return &fallbackTransformation[kind - 2];
    }
}

void ReplaceRepeatObject(uint32_t kind, TRepeatBase *replacement) {
    if (kind >= kRepeatKinds) return;
    delete repeatObjects[kind];
    repeatObjects[kind] = replacement;
}

TRepeatColorCorrection &ColorCorrectionRepeat() {
    return *static_cast<TRepeatColorCorrection *>(RepeatObject(0));
}

TRepeatLayerCorrection &LayerCorrectionRepeat() {
    return *static_cast<TRepeatLayerCorrection *>(RepeatObject(1));
}

TRepeatLayerTransformation &LayerTransformationRepeat(int32_t transformKind) {
    return *static_cast<TRepeatLayerTransformation *>(RepeatObject(2 + static_cast<uint32_t>(transformKind)));
}

TRepeatLayerJpegFilter &LayerJpegFilterRepeat() {
    return *static_cast<TRepeatLayerJpegFilter *>(RepeatObject(5));
}

void CreateRepeatObjects() {
    for (uint32_t kind = 0; kind < kRepeatKinds; ++kind)
        if (repeatObjects[kind] == nullptr) repeatObjects[kind] = CreateRepeatObject(kind);
}

void DestroyRepeatObjects() {
    for (uint32_t kind = 0; kind < kRepeatKinds; ++kind) {
        delete repeatObjects[kind];
        repeatObjects[kind] = nullptr;
    }
}

void DestroyPreset() {
    delete PresetRepeat;
    PresetRepeat = nullptr;
}

}  // namespace tintora
