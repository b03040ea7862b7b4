// Block and file forms of the repeat objects (laid out as BlockLayout.h
// describes), saving and loading the last processing, and loading a preset.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "repeat/BlockLayout.h"
#include "repeat/RepeatUnit.h"

namespace tintora {

static_assert(std::endian::native == std::endian::little,
              "fields are copied in memory order, which must be the stored order");

namespace {

// The bytes a range block of `count` ranges takes; counts stay within 32 bits
// in every block and file this library writes, so anything larger is refused.
constexpr int64_t RangesBytes(int32_t count) {
    return static_cast<int64_t>(count) * kRangeBytes;
}

bool RangeCountFits(int32_t count) {
    return count >= 0 && RangesBytes(count) <= INT32_MAX;
}

// The four ways of moving fields. Each is called with a field's address and
// its stored size, and says whether the field could be moved.
class BlockWriter {
public:
    explicit BlockWriter(void *buffer) : at_(static_cast<uint8_t *>(buffer)) {}
    bool operator()(const void *field, int32_t bytes) {
        if (bytes > 0) std::memcpy(at_, field, static_cast<std::size_t>(bytes));
        at_ += bytes;
        return true;
    }

private:
    uint8_t *at_;
};

class BlockReader {
public:
    explicit BlockReader(const void *data) : at_(static_cast<const uint8_t *>(data)) {}
    bool operator()(void *field, int32_t bytes) {
        if (bytes > 0) std::memcpy(field, at_, static_cast<std::size_t>(bytes));
        at_ += bytes;
        return true;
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

struct FileWriter {
    platform::FileHandle File;
    bool operator()(const void *field, int32_t bytes) const { return WriteAll(File, field, bytes); }
};

struct FileReader {
    platform::FileHandle File;
    bool operator()(void *field, int32_t bytes) const { return ReadAll(File, field, bytes); }
};

// The fixed fields of each class in stored order, one description for saving
// and loading alike (Object is const when saving). The points are part of a
// block but not of a file: a loaded file leaves them zero.
enum class Form { Block, File };

template <typename Object, typename Move>
bool CorrectionFields(Object &o, Form form, Move &&move) {
    return move(&o.Tables, kTablesBytes) && (form == Form::File || move(&o.Points, kPointsBytes)) &&
           move(&o.Gamma, kGammaBytes);
}

template <typename Object, typename Move>
bool ValueFields(Object &o, Form, Move &&move) {
    return move(&o.Value, kValueBytes);
}

// The ranges of a block: `count` was read from it and `bytesLeft` follow.
// Only a count that describes exactly the bytes left is accepted, and it is
// checked before anything is allocated.
bool TakeRangesFromBlock(TRangeBlock &ranges, const uint8_t *data, int32_t count, int64_t bytesLeft) {
    if (!RangeCountFits(count) || RangesBytes(count) != bytesLeft) return false;
    if (count == 0) return true;
    auto block = platform::AllocOwned<TColorRange>(static_cast<uint64_t>(count), false);
    if (block == nullptr) return false;
    std::memcpy(block.get(), data, static_cast<std::size_t>(RangesBytes(count)));
    ranges.Take(std::move(block), count);
    return true;
}

// Ranges from a file whose length cannot be known in advance (a pipe or a
// device): read in chunks, the block growing only as the bytes arrive, so a
// large count alone obtains no large block.
bool ReadRangesAsTheyCome(platform::FileHandle file, int32_t count, TRangeBlock &ranges) {
    constexpr int32_t kChunkRanges = 64 * 1024 / kRangeBytes;
    platform::BlockPtr<TColorRange> block;
    int32_t capacity = 0;
    int32_t have = 0;
    while (have < count) {
        if (have == capacity) {
            const int32_t grown = std::min(count, std::max(2 * capacity, kChunkRanges));
            auto next = platform::AllocOwned<TColorRange>(static_cast<uint64_t>(grown), false);
            if (next == nullptr) return false;
            if (have > 0) std::memcpy(next.get(), block.get(), static_cast<std::size_t>(RangesBytes(have)));
            block = std::move(next);
            capacity = grown;
        }
        const int32_t chunk = std::min(capacity - have, kChunkRanges);
        if (!ReadAll(file, block.get() + have, static_cast<int32_t>(RangesBytes(chunk)))) return false;
        have += chunk;
    }
    ranges.Take(std::move(block), count);
    return true;
}

// The ranges of a file body, after their count. Where the file's length is
// known the count is weighed against it before a block is allocated;
// otherwise the ranges are read as they come.
bool ReadRangesFromFile(platform::FileHandle file, TRangeBlock &ranges) {
    int32_t count = 0;
    if (!ReadAll(file, &count, kCountBytes)) return false;
    if (!RangeCountFits(count)) return false;
    if (count == 0) return true;
    const int64_t left = platform::FileBytesLeft(file);
    if (left < 0) return ReadRangesAsTheyCome(file, count, ranges);
    if (left < RangesBytes(count)) return false;
    auto block = platform::AllocOwned<TColorRange>(static_cast<uint64_t>(count), false);
    if (block == nullptr) return false;
    if (!ReadAll(file, block.get(), static_cast<int32_t>(RangesBytes(count)))) return false;
    ranges.Take(std::move(block), count);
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

// Saving and loading the block of an object with ranges: its fixed fields
// (`head` bytes with the count), then the count and the ranges.
template <typename Object, typename Fields>
int32_t SaveBlockWithRanges(const Object &o, int32_t head, Fields fields, void *buffer, int32_t size) {
    const int32_t bytes = BlockBytesWithRanges(head, o.Ranges);
    if (buffer == nullptr) return bytes;
    if (bytes == 0 || size < bytes) return 0;
    BlockWriter out(buffer);
    fields(o, Form::Block, out);
    out(&o.Ranges.RangeCount, kCountBytes);
    out(o.Ranges.Ranges, bytes - head);
    return bytes;
}

// The ranges are checked (and taken) before any other field is copied, so a
// refused block leaves the object empty.
template <typename Object, typename Fields>
int32_t LoadBlockWithRanges(Object &o, int32_t head, Fields fields, const void *data, int32_t size) {
    o.Clear();
    if (data == nullptr || size < head) return 0;
    const auto *bytes = static_cast<const uint8_t *>(data);
    int32_t count = 0;
    std::memcpy(&count, bytes + head - kCountBytes, kCountBytes);
    if (!TakeRangesFromBlock(o.Ranges, bytes + head, count, size - head)) return 0;
    BlockReader in(data);
    fields(o, Form::Block, in);
    o.Available = -1;
    return head;
}

constexpr auto kCorrectionFields = [](auto &o, Form form, auto &move) {
    return CorrectionFields(o, form, move);
};
constexpr auto kValueFields = [](auto &o, Form form, auto &move) { return ValueFields(o, form, move); };

}  // namespace

// ---- TRepeatColorCorrection ---------------------------------------------------

int32_t TRepeatColorCorrection::SaveToBlock(void *buffer, int32_t size) {
    if (buffer == nullptr) return kColorBlockBytes;
    if (size < kColorBlockBytes) return 0;
    BlockWriter out(buffer);
    CorrectionFields(*this, Form::Block, out);
    return kColorBlockBytes;
}

int32_t TRepeatColorCorrection::LoadFromBlock(const void *data, int32_t size) {
    Clear();
    if (data == nullptr || size != kColorBlockBytes) return 0;
    BlockReader in(data);
    CorrectionFields(*this, Form::Block, in);
    Available = -1;
    return kColorBlockBytes;
}

bool TRepeatColorCorrection::WriteToFile(platform::FileHandle file) {
    return CorrectionFields(*this, Form::File, FileWriter{file});
}

bool TRepeatColorCorrection::ReadFromFile(platform::FileHandle file) {
    return CorrectionFields(*this, Form::File, FileReader{file});
}

// ---- TRepeatLayerCorrection ---------------------------------------------------

int32_t TRepeatLayerCorrection::SaveToBlock(void *buffer, int32_t size) {
    return SaveBlockWithRanges(*this, kLayerBlockHead, kCorrectionFields, buffer, size);
}

int32_t TRepeatLayerCorrection::LoadFromBlock(const void *data, int32_t size) {
    return LoadBlockWithRanges(*this, kLayerBlockHead, kCorrectionFields, data, size);
}

bool TRepeatLayerCorrection::WriteToFile(platform::FileHandle file) {
    return CorrectionFields(*this, Form::File, FileWriter{file}) && WriteRangesToFile(file, Ranges);
}

bool TRepeatLayerCorrection::ReadFromFile(platform::FileHandle file) {
    return CorrectionFields(*this, Form::File, FileReader{file}) && ReadRangesFromFile(file, Ranges);
}

// ---- TRepeatLayerTransformation, TRepeatLayerJpegFilter -------------------------

int32_t TRepeatLayerRanges::SaveToBlock(void *buffer, int32_t size) {
    return SaveBlockWithRanges(*this, kRangesBlockHead, kValueFields, buffer, size);
}

int32_t TRepeatLayerRanges::LoadFromBlock(const void *data, int32_t size) {
    return LoadBlockWithRanges(*this, kRangesBlockHead, kValueFields, data, size);
}

bool TRepeatLayerRanges::WriteToFile(platform::FileHandle file) {
    return ValueFields(*this, Form::File, FileWriter{file}) && WriteRangesToFile(file, Ranges);
}

bool TRepeatLayerRanges::ReadFromFile(platform::FileHandle file) {
    return ValueFields(*this, Form::File, FileReader{file}) && ReadRangesFromFile(file, Ranges);
}

// ---- Files --------------------------------------------------------------------

Status SaveLastProcessing(const TRepeatSet &set, const char *fileName, uint32_t kind) {
    if (kind >= kRepeatKinds) return Status::BadArgument;
    TRepeatBase *obj = set.Object(kind);
    if (obj->Available == 0) return Status::NothingStored;

    // The new file is completed beside the old one and only then moved over
    // it, so a save that fails half-way leaves the earlier file as it was.
    // Through a symbolic link the file it points to is replaced.
    std::string tempName;
    std::string replacedName;
    const platform::FileHandle file = platform::FileCreateBeside(fileName, tempName, replacedName);
    if (file == platform::kBadFile) return Status::FileWrite;

    platform::FileGuard guard(file);
    uint8_t header[kFileHeaderBytes];
    std::memcpy(header + kFileMagicOffset, kFileMagic, sizeof kFileMagic);
    std::memcpy(header + kFileVersionOffset, &kFileFormatVersion, sizeof kFileFormatVersion);
    std::memcpy(header + kFileKindOffset, &kind, sizeof kind);
    bool written = WriteAll(file, header, kFileHeaderBytes) && obj->WriteToFile(file);
    // A failed close can mean data that never reached the disk.
    written = guard.Close() && written;
    if (written && platform::FileReplace(tempName.c_str(), replacedName.c_str())) return Status::Ok;
    platform::FileRemove(tempName.c_str());
    return Status::FileWrite;
}

Status ReadProcessingFile(const char *fileName, uint32_t &kind, std::unique_ptr<TRepeatBase> &obj) {
    platform::FileGuard file(platform::FileOpenRead(fileName));
    if (!file.IsOpen()) return Status::FileRead;

    uint8_t header[kFileHeaderBytes];
    if (!ReadAll(file.Get(), header, kFileHeaderBytes)) return Status::FileRead;
    // The magic is compared as a zero-terminated string: "HVPRESET" followed
    // by anything but a zero byte is another string.
    if (std::memcmp(header + kFileMagicOffset, kFileMagic, sizeof kFileMagic) != 0) return Status::FileFormat;
    uint32_t fileKind = 0;
    std::memcpy(&fileKind, header + kFileKindOffset, sizeof fileKind);
    if (fileKind >= kRepeatKinds) {
        obj.reset();
        return Status::FileFormat;
    }

    // The caller learns the kind once the header is accepted, even when the
    // body is refused afterwards.
    kind = fileKind;
    std::unique_ptr<TRepeatBase> read = CreateRepeatObject(fileKind);
    obj.reset();
    if (read == nullptr || !read->ReadFromFile(file.Get())) return Status::FileRead;
    read->Available = -1;
    obj = std::move(read);
    return Status::Ok;
}

Status LoadLastProcessing(TRepeatSet &set, const char *fileName, uint32_t &kind) {
    std::unique_ptr<TRepeatBase> obj;
    const Status s = ReadProcessingFile(fileName, kind, obj);
    // A refused file hands back no object.
    if (s != Status::Ok) return s;
    // A new object of the kind's class, so it stands in for the old one.
    set.Replace(kind, std::move(obj));
    return Status::Ok;
}

Status SetPresetFile(TRepeatSet &set, const char *fileName) {
    set.Preset.reset();
    return ReadProcessingFile(fileName, set.PresetKind, set.Preset);
}

}  // namespace tintora
