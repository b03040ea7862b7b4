// Block and file forms of the repeat objects. (Persistence arrives with its
// own change; until then nothing is written or read.)
#include "repeat/RepeatUnit.h"

namespace tintora {

bool TRepeatColorCorrection::ReadFromFile(platform::FileHandle) { return false; }
bool TRepeatColorCorrection::WriteToFile(platform::FileHandle) { return false; }
int32_t TRepeatColorCorrection::SaveToBlock(void *, int32_t) { return 0; }
int32_t TRepeatColorCorrection::LoadFromBlock(const void *, int32_t) {
    Clear();
    return 0;
}

bool TRepeatLayerCorrection::ReadFromFile(platform::FileHandle) { return false; }
bool TRepeatLayerCorrection::WriteToFile(platform::FileHandle) { return false; }
int32_t TRepeatLayerCorrection::SaveToBlock(void *, int32_t) { return 0; }
int32_t TRepeatLayerCorrection::LoadFromBlock(const void *, int32_t) {
    Clear();
    return 0;
}

bool TRepeatLayerRanges::ReadFromFile(platform::FileHandle) { return false; }
bool TRepeatLayerRanges::WriteToFile(platform::FileHandle) { return false; }
int32_t TRepeatLayerRanges::SaveToBlock(void *, int32_t) { return 0; }
int32_t TRepeatLayerRanges::LoadFromBlock(const void *, int32_t) {
    Clear();
    return 0;
}

Status SaveLastProcessing(const char *, uint32_t kind) {
    if (kind >= kRepeatKinds) return Status::BadArgument;
    if (RepeatObject(kind)->Available == 0) return Status::NothingStored;
    return Status::FileWrite;
}

Status ReadProcessingFile(const char *, uint32_t &, TRepeatBase *&obj) {
    obj = nullptr;
    return Status::FileRead;
}

Status LoadLastProcessing(const char *fileName, uint32_t &kind) {
    TRepeatBase *obj = nullptr;
    const Status s = ReadProcessingFile(fileName, kind, obj);
    delete obj;
    return s;
}

Status SetPresetFile(const char *fileName) {
    DestroyPreset();
    return ReadProcessingFile(fileName, PresetKind, PresetRepeat);
}

}  // namespace tintora
