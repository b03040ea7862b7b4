// Applying the loaded preset to the host's packed bitmap: a bitmap
// information header followed directly by bottom-up 24-bit rows, each padded
// to a multiple of 4 bytes.
#include <cstring>

#include "common/RecordLayout.h"
#include "process/ProcessUnit.h"

namespace tintora {

namespace {

constexpr uint32_t kMinHeaderBytes = 40;

struct TBitmapHead {
    uint32_t HeaderSize;
    int32_t Width;
    int32_t Height;
    uint16_t BitCount;
    uint32_t Compression;
};

// The header's fields, read only once its size is known to cover them.
bool ReadBitmapHead(const uint8_t *block, std::size_t available, TBitmapHead &head) {
    head = TBitmapHead{};
    if (available < sizeof head.HeaderSize) return false;
    std::memcpy(&head.HeaderSize, block + 0, 4);
    if (head.HeaderSize < kMinHeaderBytes || available < kMinHeaderBytes) return false;
    std::memcpy(&head.Width, block + 4, 4);
    std::memcpy(&head.Height, block + 8, 4);
    std::memcpy(&head.BitCount, block + 14, 2);
    std::memcpy(&head.Compression, block + 16, 4);
    return true;
}

// The image the bitmap holds, or false when the header does not describe
// uncompressed 24-bit rows that fit in the `available` bytes of the block.
bool BitmapImage(const uint8_t *block, std::size_t available, TImageInfo &image) {
    TBitmapHead head;
    if (!ReadBitmapHead(block, available, head)) return false;
    if (head.Width < 1 || head.Height < 1 || head.BitCount != 24 || head.Compression != 0) return false;
    // Formed in 64 bits: a width near the int32 limit must not wrap the
    // stride, nor the stride times the height the block size.
    const int64_t stride = (static_cast<int64_t>(head.Width) * 24 + 31) / 32 * 4;
    if (stride > INT32_MAX) return false;
    const uint64_t total =
        head.HeaderSize + static_cast<uint64_t>(stride) * static_cast<uint64_t>(head.Height);
    if (total > SIZE_MAX || total > available) return false;
    image = TImageInfo{head.Width, head.Height, static_cast<int32_t>(stride),
                       0,          3,           const_cast<uint8_t *>(block) + head.HeaderSize};
    return true;
}

}  // namespace

// Unlocks the host's handle however the work below ends.
class HostBlockLock {
public:
    explicit HostBlockLock(TGlobalHandle handle) : handle_(handle) {
        block_ = static_cast<uint8_t *>(platform::LockHostBlock(handle, &available_));
    }
    ~HostBlockLock() {
        if (block_ != nullptr) platform::UnlockHostBlock(handle_);
    }
    HostBlockLock(const HostBlockLock &) = delete;
    HostBlockLock &operator=(const HostBlockLock &) = delete;
    uint8_t *Block() const { return block_; }
    std::size_t Available() const { return available_; }

private:
    TGlobalHandle handle_;
    uint8_t *block_ = nullptr;
    std::size_t available_ = 0;
};

Status ApplyPresetCorrection(const TEngine &engine, TGlobalHandle bitmap) {
    if (engine.Repeats.Preset == nullptr) return Status::NoPreset;
    if (bitmap == nullptr) return Status::BadArgument;
    const HostBlockLock lock(bitmap);
    if (lock.Block() == nullptr) return Status::BadArgument;

    TRepeatParams params{};
    params.Size = kRepeatParamsSize;
    if (!BitmapImage(lock.Block(), lock.Available(), params.Image)) return Status::BadArgument;
    // Corrected in place, like a repeated operation without progress.
    params.DestBits = params.Image.Bits;
    params.Area = nullptr;
    return RunRepeatedOperation(engine.Repeats.PresetKind, *engine.Repeats.Preset, params, nullptr,
                                engine.Threads);
}

}  // namespace tintora
