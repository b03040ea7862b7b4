// Blocks given to TTRSetLastProcessing, the input as it stands (kind prefix
// and block). With every object holding a processing: a block is accepted
// whole or refused; a refused block empties only the object of its own kind
// and releases what it held, and an accepted one comes back unchanged from
// TTRGetLastProcessing, as it does from a repetition that reads it.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzz::StandardState();
    const auto before = fuzz::Snapshot();
    const long live = tintora::platform::LiveBlocks();
    uint32_t kind = 0xDEADBEEF;
    const int32_t r = TTRSetLastProcessing(&kind, data, static_cast<int32_t>(size));
    const auto after = fuzz::Snapshot();
    fuzz::Require(tintora::platform::LiveBlocks() - live ==
                      fuzz::HeldRangeBlocks(after) - fuzz::HeldRangeBlocks(before),
                  "only the blocks the objects hold stay allocated");
    if (size <= 4) {
        fuzz::Require(r == 0 && kind == 0xDEADBEEF, "a short block touches nothing");
        fuzz::Require(before == after, "a short block changes no object");
        return 0;
    }
    fuzz::Require(std::memcmp(&kind, data, 4) == 0, "the kind read from the block reaches the caller");
    for (uint32_t k = 0; k < 6; ++k)
        if (k != kind) fuzz::Require(before[k] == after[k], "other kinds are untouched");
    if (r == 0) {
        if (kind < 6)
            fuzz::Require(TTRIsRepeatedOperationAvailable(kind) == 0, "a refused block empties its object");
        return 0;
    }
    fuzz::Require(kind < 6 && r == fuzz::AcceptedBytes(kind),
                  "the result is the block's fixed part and the prefix");
    fuzz::Require(TTRIsRepeatedOperationAvailable(kind) == -1, "an accepted block is available");
    const auto &block = after[kind];
    fuzz::Require(block.size() == size && std::memcmp(block.data(), data, size) == 0,
                  "an accepted block comes back byte for byte");

    // A repetition of what was accepted, on a small picture, cannot harm. A
    // stored pass count runs as it stands, so large ones are not repeated.
    TOperationValue value{};
    int32_t ranges = 0;
    if (kind >= 2) {
        std::memcpy(&value, data + 4, 4);
        std::memcpy(&ranges, data + 8, 4);
    } else if (kind == 1) {
        std::memcpy(&ranges, data + 4 + 1058, 4);
    }
    if (kind == 5 && value.Passes > fuzz::kMaxPasses) return 0;
    fuzz::Scene scene;
    const TRepeatParams params{36, scene.Image, scene.Dest.data(), nullptr};
    const int32_t s = TTRDoRepeatedImageOperation(kind, &params, nullptr);
    const bool nothingToSearch = kind >= 1 && ranges == 0;
    const bool noPass = kind == 5 && value.Passes < 1;
    fuzz::Require(s == ((nothingToSearch || noPass) ? 1 : 0), "a stored processing repeats");
    fuzz::Require(fuzz::Snapshot() == after, "a repetition changes no object");
    return 0;
}
