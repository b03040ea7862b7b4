// The objects that keep the last processing of each operation kind, their
// block and file forms, and the preset.
#pragma once

#include <cstdint>

#include "common/Status.h"
#include "platform/Platform.h"
#include "tintora.h"

namespace tintora {

// A block of colour ranges from the global heap, owned by a repeat object
// and freed with it.
struct TRangeBlock {
    TRangeBlock() = default;
    ~TRangeBlock() { Release(); }
    TRangeBlock(const TRangeBlock &) = delete;
    TRangeBlock &operator=(const TRangeBlock &) = delete;

    int32_t RangeCount = 0;
    TColorRange *Ranges = nullptr;
    void Release();  // frees the block, count 0
    void Take(platform::BlockPtr<TColorRange> ranges, int32_t count);
};

class TRepeatBase {
public:
    TRepeatBase() = default;
    TRepeatBase(const TRepeatBase &) = delete;
    TRepeatBase &operator=(const TRepeatBase &) = delete;
    virtual ~TRepeatBase() = default;

    // 0 while the object holds nothing, -1 once it holds a processing.
    int32_t Available = 0;

    virtual void Clear() { Available = 0; }
    virtual bool ReadFromFile(platform::FileHandle file) = 0;
    virtual bool WriteToFile(platform::FileHandle file) = 0;
    virtual int32_t SaveToBlock(void *buffer, int32_t size) = 0;
    virtual int32_t LoadFromBlock(const void *data, int32_t size) = 0;
};

class TRepeatColorCorrection final : public TRepeatBase {
public:
    TCorrectionTables Tables{};
    TCorrectionPoints Points{};
    double Gamma = 0.0;

    bool ReadFromFile(platform::FileHandle file) override;
    bool WriteToFile(platform::FileHandle file) override;
    int32_t SaveToBlock(void *buffer, int32_t size) override;
    int32_t LoadFromBlock(const void *data, int32_t size) override;
};

class TRepeatLayerCorrection final : public TRepeatBase {
public:
    ~TRepeatLayerCorrection() override { Clear(); }
    TCorrectionTables Tables{};
    TCorrectionPoints Points{};
    double Gamma = 0.0;
    TRangeBlock Ranges;

    void Clear() override;
    bool ReadFromFile(platform::FileHandle file) override;
    bool WriteToFile(platform::FileHandle file) override;
    int32_t SaveToBlock(void *buffer, int32_t size) override;
    int32_t LoadFromBlock(const void *data, int32_t size) override;
};

// Kinds 2, 3 and 4 (one object each) keep a colour; kind 5 a pass count.
class TRepeatLayerRanges : public TRepeatBase {
public:
    ~TRepeatLayerRanges() override { TRepeatLayerRanges::Clear(); }
    TOperationValue Value{};
    TRangeBlock Ranges;

    void Clear() override;
    bool ReadFromFile(platform::FileHandle file) override;
    bool WriteToFile(platform::FileHandle file) override;
    int32_t SaveToBlock(void *buffer, int32_t size) override;
    int32_t LoadFromBlock(const void *data, int32_t size) override;
};

class TRepeatLayerTransformation final : public TRepeatLayerRanges {};
class TRepeatLayerJpegFilter final : public TRepeatLayerRanges {};

// ---- Process-wide objects ---------------------------------------------------

constexpr uint32_t kRepeatKinds = 6;

// A new empty object of the class of an operation kind 0..5; nullptr for
// another kind or when it cannot be allocated.
TRepeatBase *CreateRepeatObject(uint32_t kind);

// The object of kind 0..5, or nullptr.
TRepeatBase *RepeatObject(uint32_t kind);
// Destroys the object of the kind and puts replacement in its place.
void ReplaceRepeatObject(uint32_t kind, TRepeatBase *replacement);

TRepeatColorCorrection &ColorCorrectionRepeat();
TRepeatLayerCorrection &LayerCorrectionRepeat();
TRepeatLayerTransformation &LayerTransformationRepeat(int32_t transformKind);  // 0..2
TRepeatLayerJpegFilter &LayerJpegFilterRepeat();

void CreateRepeatObjects();
void DestroyRepeatObjects();

// The preset: an object of its own and the kind read from its file.
extern TRepeatBase *PresetRepeat;
extern uint32_t PresetKind;
void DestroyPreset();

// ---- Files --------------------------------------------------------------------

Status SaveLastProcessing(const char *fileName, uint32_t kind);
Status LoadLastProcessing(const char *fileName, uint32_t &kind);
Status ReadProcessingFile(const char *fileName, uint32_t &kind, TRepeatBase *&obj);
Status SetPresetFile(const char *fileName);

}  // namespace tintora
