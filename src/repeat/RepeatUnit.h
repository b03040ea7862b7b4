// The objects that keep the last processing of each operation kind, their
// block and file forms, and the preset.
#pragma once

#include <cstdint>
#include <memory>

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

// ---- The objects of an engine ----------------------------------------------

constexpr uint32_t kRepeatKinds = 6;

// A new empty object of the class of an operation kind 0..5; empty for
// another kind or when it cannot be allocated.
std::unique_ptr<TRepeatBase> CreateRepeatObject(uint32_t kind);

// The six repeat objects of an engine, one per kind, and its preset: an
// object of its own with the kind read from its file.
class TRepeatSet {
public:
    TRepeatSet() = default;
    TRepeatSet(const TRepeatSet &) = delete;
    TRepeatSet &operator=(const TRepeatSet &) = delete;
    ~TRepeatSet() { Destroy(); }

    // Creates the six empty objects in kind order; false when one or more
    // cannot be had (the others are kept).
    bool Create();
    // An object, not owned, that serves a kind Create could not make one
    // for, until an object of the set's own takes its place.
    void StandIn(uint32_t kind, TRepeatBase *object);
    // Destroys the six objects (kind 0 first), then the preset.
    void Destroy();
    // Whether every kind has an object, of its own or standing in.
    bool Complete() const;

    // The object of kind 0..5, or nullptr.
    TRepeatBase *Object(uint32_t kind) const;
    // Destroys the object of the kind and puts replacement in its place.
    void Replace(uint32_t kind, std::unique_ptr<TRepeatBase> replacement);

    TRepeatColorCorrection &ColorCorrection() const;
    TRepeatLayerCorrection &LayerCorrection() const;
    TRepeatLayerTransformation &LayerTransformation(int32_t transformKind) const;  // 0..2
    TRepeatLayerJpegFilter &LayerJpegFilter() const;

    std::unique_ptr<TRepeatBase> Preset;
    uint32_t PresetKind = 0;

private:
    std::unique_ptr<TRepeatBase> objects_[kRepeatKinds];
    TRepeatBase *standIns_[kRepeatKinds] = {};
};

// ---- Files --------------------------------------------------------------------

Status SaveLastProcessing(const TRepeatSet &set, const char *fileName, uint32_t kind);
Status LoadLastProcessing(TRepeatSet &set, const char *fileName, uint32_t &kind);
Status ReadProcessingFile(const char *fileName, uint32_t &kind, std::unique_ptr<TRepeatBase> &obj);
Status SetPresetFile(TRepeatSet &set, const char *fileName);

}  // namespace tintora
