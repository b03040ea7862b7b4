// Block and file forms of the repeat objects, saving and loading the last
// processing, and loading a preset.
//
// Both forms are little-endian and written field by field, so neither the
// padding of a record nor the width of a pointer ever reaches a block or a
// file.
#include <bit>
#include <cstring>
#include <string>

#include "repeat/RepeatUnit.h"

namespace tintora {

static_assert(std::endian::native == std::endian::little,
              "fields are copied in memory order, which must be the stored order");

namespace {

constexpr int32_t kTablesBytes = sizeof(TCorrectionTables);  // 1024
constexpr int32_t kPointsBytes = sizeof(TCorrectionPoints);  // 26
constexpr int32_t kGammaBytes = sizeof(double);              // 8
constexpr int32_t kRangeBytes = sizeof(TColorRange);         // 12
constexpr int32_t kCountBytes = sizeof(int32_t);
constexpr int32_t kValueBytes = sizeof(TOperationValue);

constexpr int32_t kColorBlockBytes = kTablesBytes + kPointsBytes + kGammaBytes;  // 1058
constexpr int32_t kLayerBlockHead = kColorBlockBytes + kCountBytes;              // 1062
constexpr int32_t kRangesBlockHead = kValueBytes + kCountBytes;                  // 8

constexpr char kMagic[9] = "HVPRESET";  // the terminating zero is part of it
constexpr int32_t kHeaderBytes = 17;
constexpr int32_t kFormatVersion = 1;

// The bytes a range block of `count` ranges takes; counts stay within 32 bits
// in every block and file this library writes, so anything larger is refused.
constexpr int64_t RangesBytes(int32_t count) {
    return static_cast<int64_t>(count) * kRangeBytes;
}

bool RangeCountFits(int32_t count) {
    return count >= 0 && RangesBytes(count) <= INT32_MAX;
}

class BlockWriter {
public:
    explicit BlockWriter(void *buffer) : at_(static_cast<uint8_t *>(buffer)) {}
    void Put(const void *field, int32_t bytes) {
        if (bytes > 0) std::memcpy(at_, field, static_cast<std::size_t>(bytes));
        at_ += bytes;
    }

private:
    uint8_t *at_;
};

class BlockReader {
public:
    explicit BlockReader(const void *data) : at_(static_cast<const uint8_t *>(data)) {}
    void Get(void *field, int32_t bytes) {
        if (bytes > 0) std::memcpy(field, at_, static_cast<std::size_t>(bytes));
        at_ += bytes;
    }

private:
    const uint8_t *at_;
};

bool WriteAll(platform::FileHandle file, const void *field, int32_t bytes) {
    return platform::FileWrite(file, field, bytes) == bytes;
}

// A read that ends early means the file is shorter than its format says.
bool ReadAll(platform::FileHandle file, void *field, int32_t bytes) {
    return platform::FileRead(file, field, bytes) == bytes;
}

// The ranges of a block: `count` was read from it and `bytesLeft` follow.
// Only a count that describes exactly the bytes left is accepted, and it is
// checked before anything is allocated.
bool TakeRangesFromBlock(TRangeBlock &ranges, const uint8_t *data, int32_t count, int64_t bytesLeft) {
    if (!RangeCountFits(count) || RangesBytes(count) != bytesLeft) return false;
    if (count == 0) return true;
    auto *block =
        static_cast<TColorRange *>(platform::AllocBlock(static_cast<uint64_t>(RangesBytes(count)), false));
    if (block == nullptr) return false;
    std::memcpy(block, data, static_cast<std::size_t>(RangesBytes(count)));
    ranges.Take(block, count);
    return true;
}

// The ranges of a file body, after their count. The count is weighed against
// what the file still holds before a block is allocated for it.
bool ReadRangesFromFile(platform::FileHandle file, TRangeBlock &ranges) {
    int32_t count = 0;
    if (!ReadAll(file, &count, kCountBytes)) return false;
    if (!RangeCountFits(count)) return false;
    if (count == 0) return true;
    const int64_t left = platform::FileBytesLeft(file);
    if (left < RangesBytes(count)) return false;
    const auto bytes = static_cast<int32_t>(RangesBytes(count));
    auto *block = static_cast<TColorRange *>(platform::AllocBlock(static_cast<uint64_t>(bytes), false));
    if (block == nullptr) return false;
    if (!ReadAll(file, block, bytes)) {
        platform::FreeBlock(block);
        return false;
    }
    ranges.Take(block, count);
    return true;
}

bool WriteRangesToFile(platform::FileHandle file, const TRangeBlock &ranges) {
    if (!WriteAll(file, &ranges.RangeCount, kCountBytes)) return false;
    if (ranges.RangeCount <= 0) return true;
    return WriteAll(file, ranges.Ranges, static_cast<int32_t>(RangesBytes(ranges.RangeCount)));
}

// Block size of an object with ranges, 0 when it cannot be expressed.
int32_t BlockBytesWithRanges(int32_t head, const TRangeBlock &ranges) {
    if (!RangeCountFits(ranges.RangeCount)) return 0;
    const int64_t bytes = head + RangesBytes(ranges.RangeCount);
    return bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
}

}  // namespace

// ---- TRepeatColorCorrection ---------------------------------------------------

int32_t TRepeatColorCorrection::SaveToBlock(void *buffer, int32_t size) {
    if (buffer == nullptr) return kColorBlockBytes;
    if (size < kColorBlockBytes) return 0;
    BlockWriter out(buffer);
    out.Put(&Tables, kTablesBytes);
    out.Put(&Points, kPointsBytes);
    out.Put(&Gamma, kGammaBytes);
    return kColorBlockBytes;
}

int32_t TRepeatColorCorrection::LoadFromBlock(const void *data, int32_t size) {
    Clear();
    if (data == nullptr || size != kColorBlockBytes) return 0;
    BlockReader in(data);
    in.Get(&Tables, kTablesBytes);
    in.Get(&Points, kPointsBytes);
    in.Get(&Gamma, kGammaBytes);
    Available = -1;
    return kColorBlockBytes;
}

// The points are not part of a file: a loaded object keeps them zero.
bool TRepeatColorCorrection::WriteToFile(platform::FileHandle file) {
    return WriteAll(file, &Tables, kTablesBytes) && WriteAll(file, &Gamma, kGammaBytes);
}

bool TRepeatColorCorrection::ReadFromFile(platform::FileHandle file) {
    return ReadAll(file, &Tables, kTablesBytes) && ReadAll(file, &Gamma, kGammaBytes);
}

// ---- TRepeatLayerCorrection ---------------------------------------------------

int32_t TRepeatLayerCorrection::SaveToBlock(void *buffer, int32_t size) {
    const int32_t bytes = BlockBytesWithRanges(kLayerBlockHead, Ranges);
    if (buffer == nullptr) return bytes;
    if (bytes == 0 || size < bytes) return 0;
    BlockWriter out(buffer);
    out.Put(&Tables, kTablesBytes);
    out.Put(&Points, kPointsBytes);
    out.Put(&Gamma, kGammaBytes);
    out.Put(&Ranges.RangeCount, kCountBytes);
    out.Put(Ranges.Ranges, bytes - kLayerBlockHead);
    return bytes;
}

int32_t TRepeatLayerCorrection::LoadFromBlock(const void *data, int32_t size) {
    Clear();
    if (data == nullptr || size < kLayerBlockHead) return 0;
    const auto *bytes = static_cast<const uint8_t *>(data);
    int32_t count = 0;
    std::memcpy(&count, bytes + kColorBlockBytes, kCountBytes);
    if (!TakeRangesFromBlock(Ranges, bytes + kLayerBlockHead, count, size - kLayerBlockHead)) return 0;
    BlockReader in(data);
    in.Get(&Tables, kTablesBytes);
    in.Get(&Points, kPointsBytes);
    in.Get(&Gamma, kGammaBytes);
    Available = -1;
    return kLayerBlockHead;
}

bool TRepeatLayerCorrection::WriteToFile(platform::FileHandle file) {
    return WriteAll(file, &Tables, kTablesBytes) && WriteAll(file, &Gamma, kGammaBytes) &&
           WriteRangesToFile(file, Ranges);
}

bool TRepeatLayerCorrection::ReadFromFile(platform::FileHandle file) {
    return ReadAll(file, &Tables, kTablesBytes) && ReadAll(file, &Gamma, kGammaBytes) &&
           ReadRangesFromFile(file, Ranges);
}

// ---- TRepeatLayerTransformation, TRepeatLayerJpegFilter -------------------------

int32_t TRepeatLayerRanges::SaveToBlock(void *buffer, int32_t size) {
    const int32_t bytes = BlockBytesWithRanges(kRangesBlockHead, Ranges);
    if (buffer == nullptr) return bytes;
    if (bytes == 0 || size < bytes) return 0;
    BlockWriter out(buffer);
    out.Put(&Value, kValueBytes);
    out.Put(&Ranges.RangeCount, kCountBytes);
    out.Put(Ranges.Ranges, bytes - kRangesBlockHead);
    return bytes;
}

int32_t TRepeatLayerRanges::LoadFromBlock(const void *data, int32_t size) {
    Clear();
    if (data == nullptr || size < kRangesBlockHead) return 0;
    const auto *bytes = static_cast<const uint8_t *>(data);
    int32_t count = 0;
    std::memcpy(&count, bytes + kValueBytes, kCountBytes);
    if (!TakeRangesFromBlock(Ranges, bytes + kRangesBlockHead, count, size - kRangesBlockHead)) return 0;
    std::memcpy(&Value, bytes, kValueBytes);
    Available = -1;
    return kRangesBlockHead;
}

bool TRepeatLayerRanges::WriteToFile(platform::FileHandle file) {
    return WriteAll(file, &Value, kValueBytes) && WriteRangesToFile(file, Ranges);
}

bool TRepeatLayerRanges::ReadFromFile(platform::FileHandle file) {
    return ReadAll(file, &Value, kValueBytes) && ReadRangesFromFile(file, Ranges);
}

// ---- Files --------------------------------------------------------------------

Status SaveLastProcessing(const char *fileName, uint32_t kind) {
    if (kind >= kRepeatKinds) return Status::BadArgument;
    TRepeatBase *obj = RepeatObject(kind);
    if (obj->Available == 0) return Status::NothingStored;

    // The new file is completed beside the old one and only then moved over
    // it, so a save that fails half-way leaves the earlier file as it was.
    std::string tempName;
    const platform::FileHandle file = platform::FileCreateBeside(fileName, tempName);
    if (file == platform::kBadFile) return Status::FileWrite;

    uint8_t header[kHeaderBytes];
    std::memcpy(header, kMagic, sizeof kMagic);
    std::memcpy(header + 9, &kFormatVersion, 4);
    std::memcpy(header + 13, &kind, 4);
    bool written = WriteAll(file, header, kHeaderBytes) && obj->WriteToFile(file);
    // A failed close can mean data that never reached the disk.
    written = platform::FileClose(file) && written;
    if (written && platform::FileReplace(tempName.c_str(), fileName)) return Status::Ok;
    platform::FileRemove(tempName.c_str());
    return Status::FileWrite;
}

Status ReadProcessingFile(const char *fileName, uint32_t &kind, TRepeatBase *&obj) {
    const platform::FileHandle file = platform::FileOpenRead(fileName);
    if (file == platform::kBadFile) return Status::FileRead;

    uint8_t header[kHeaderBytes];
    if (!ReadAll(file, header, kHeaderBytes)) {
        platform::FileClose(file);
        return Status::FileRead;
    }
    // The magic is compared as a zero-terminated string: "HVPRESET" followed
    // by anything but a zero byte is another string.
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        platform::FileClose(file);
        return Status::FileFormat;
    }
    uint32_t fileKind = 0;
    std::memcpy(&fileKind, header + 13, 4);
    if (fileKind >= kRepeatKinds) {
        obj = nullptr;
        platform::FileClose(file);
        return Status::FileFormat;
    }

    // The caller learns the kind once the header is accepted, even when the
    // body is refused afterwards.
    kind = fileKind;
    obj = CreateRepeatObject(fileKind);
    Status result = Status::FileRead;
    if (obj != nullptr && obj->ReadFromFile(file)) {
        obj->Available = -1;
        result = Status::Ok;
    } else {
        delete obj;
        obj = nullptr;
    }
    platform::FileClose(file);
    return result;
}

Status LoadLastProcessing(const char *fileName, uint32_t &kind) {
    TRepeatBase *obj = nullptr;
    const Status s = ReadProcessingFile(fileName, kind, obj);
    if (s != Status::Ok) {
        delete obj;
        return s;
    }
    // A new object of the kind's class, so it stands in for the old one.
    ReplaceRepeatObject(kind, obj);
    return Status::Ok;
}

Status SetPresetFile(const char *fileName) {
    DestroyPreset();
    return ReadProcessingFile(fileName, PresetKind, PresetRepeat);
}

}  // namespace tintora
