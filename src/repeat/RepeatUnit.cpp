#include "repeat/RepeatUnit.h"

#include <new>

namespace tintora {

void TRangeBlock::Release() {
    platform::FreeBlock(Ranges);
    Ranges = nullptr;
    RangeCount = 0;
}

void TRangeBlock::Take(platform::BlockPtr<TColorRange> ranges, int32_t count) {
    // The old block goes first. After release() the plain pointer is the sole owner, so Release
    // has to free it.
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

template <typename T>
std::unique_ptr<TRepeatBase> MakeObject() {
    return std::unique_ptr<TRepeatBase>(new (std::nothrow) T);
}

}  // namespace

std::unique_ptr<TRepeatBase> CreateRepeatObject(uint32_t kind) {
    if (!platform::AllocationPermitted()) return nullptr;
    switch (kind) {
        case 0:
            return MakeObject<TRepeatColorCorrection>();
        case 1:
            return MakeObject<TRepeatLayerCorrection>();
        case 2:
        case 3:
        case 4:
            return MakeObject<TRepeatLayerTransformation>();
        case 5:
            return MakeObject<TRepeatLayerJpegFilter>();
        default:
            return nullptr;
    }
}

bool TRepeatSet::Create() {
    bool complete = true;
    for (uint32_t kind = 0; kind < kRepeatKinds; ++kind) {
        // Filled slots are skipped, so a second call retries just the kinds that failed.
        if (objects_[kind] == nullptr) objects_[kind] = CreateRepeatObject(kind);
        complete = complete && objects_[kind] != nullptr;
    }
    return complete;
}

void TRepeatSet::StandIn(uint32_t kind, TRepeatBase *object) {
    if (kind < kRepeatKinds) standIns_[kind] = object;
}

void TRepeatSet::Destroy() {
    for (auto &object : objects_) object.reset();
    for (auto &standIn : standIns_) standIn = nullptr;
    Preset.reset();
}

bool TRepeatSet::Complete() const {
    for (uint32_t kind = 0; kind < kRepeatKinds; ++kind)
        if (Object(kind) == nullptr) return false;
    return true;
}

TRepeatBase *TRepeatSet::Object(uint32_t kind) const {
    if (kind >= kRepeatKinds) return nullptr;
    return objects_[kind] != nullptr ? objects_[kind].get() : standIns_[kind];
}

void TRepeatSet::Replace(uint32_t kind, std::unique_ptr<TRepeatBase> replacement) {
    // The assignment destroys the old object. The typed accessors cast by slot, so replacement
    // must be of the class CreateRepeatObject makes for this kind. With a kind out of range,
    // replacement is freed on return.
    if (kind < kRepeatKinds) objects_[kind] = std::move(replacement);
}

TRepeatColorCorrection &TRepeatSet::ColorCorrection() const {
    return *static_cast<TRepeatColorCorrection *>(Object(0));
}

TRepeatLayerCorrection &TRepeatSet::LayerCorrection() const {
    return *static_cast<TRepeatLayerCorrection *>(Object(1));
}

TRepeatLayerTransformation &TRepeatSet::LayerTransformation(int32_t transformKind) const {
    return *static_cast<TRepeatLayerTransformation *>(Object(2 + static_cast<uint32_t>(transformKind)));
}

TRepeatLayerJpegFilter &TRepeatSet::LayerJpegFilter() const {
    return *static_cast<TRepeatLayerJpegFilter *>(Object(5));
}

}  // namespace tintora
