// Blocks given to TTRSetLastProcessing: a block is accepted whole or refused;
// a refused block empties only the object of its own kind, and an accepted one
// comes back unchanged from TTRGetLastProcessing.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto before = fuzz::Snapshot();
    uint32_t kind = 0xDEADBEEF;
    const int32_t r = TTRSetLastProcessing(&kind, data, static_cast<int32_t>(size));
    const auto after = fuzz::Snapshot();
    if (size <= 4) {
        fuzz::Require(r == 0 && kind == 0xDEADBEEF, "a short block touches nothing");
        fuzz::Require(before == after, "a short block changes no object");
        return 0;
    }
    for (uint32_t k = 0; k < 6; ++k)
        if (k != kind) fuzz::Require(before[k] == after[k], "other kinds are untouched");
    if (r > 0) {
        fuzz::Require(kind < 6, "an accepted block names a repeat kind");
        fuzz::Require(TTRIsRepeatedOperationAvailable(kind) == -1, "an accepted block is available");
        const auto &block = after[kind];
        fuzz::Require(block.size() == size && std::memcmp(block.data(), data, size) == 0,
                      "an accepted block comes back byte for byte");
        fuzz::Require(r == static_cast<int32_t>(kind <= 1 ? (kind == 0 ? 1062 : 1066) : 12) || kind > 5,
                      "the result is the fixed part of the block plus the prefix");
    } else if (kind < 6) {
        fuzz::Require(TTRIsRepeatedOperationAvailable(kind) == 0, "a refused block leaves its object empty");
    }
    return 0;
}
