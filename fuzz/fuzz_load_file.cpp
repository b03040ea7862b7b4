// Files given to TTRLoadLastProcessing and TTRSetPresetFile, the input being
// the file. With every object holding a processing: a file that is refused
// changes no repeat object and keeps no block; one that is accepted replaces
// exactly the object of its kind, and a loaded preset can be applied to a
// packed bitmap without writing outside its pixel bytes.
#include "FuzzSupport.h"

#include <fstream>

namespace {

// A 5 x 3 packed 24-bit bottom-up bitmap behind a 40-byte header: rows of 15
// pixel bytes and one byte of padding.
struct PackedBitmap {
    uint8_t Bytes[40 + 16 * 3] = {};
    PackedBitmap() {
        const int32_t header = 40, width = 5, height = 3;
        const uint16_t planes = 1, bits = 24;
        std::memcpy(Bytes + 0, &header, 4);
        std::memcpy(Bytes + 4, &width, 4);
        std::memcpy(Bytes + 8, &height, 4);
        std::memcpy(Bytes + 12, &planes, 2);
        std::memcpy(Bytes + 14, &bits, 2);
        for (size_t i = 40; i < sizeof Bytes; ++i) Bytes[i] = static_cast<uint8_t>(i * 37);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzz::StandardState();
    static const std::string path = fuzz::TempPath("file");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    const auto before = fuzz::Snapshot();
    const long live = tintora::platform::LiveBlocks();
    uint32_t kind = 0xDEADBEEF;
    const int32_t r = TTRLoadLastProcessing(path.c_str(), &kind);
    const auto after = fuzz::Snapshot();
    fuzz::Require(r == 0 || r == 6 || r == 7, "load statuses are 0, 6 or 7");
    fuzz::Require(tintora::platform::LiveBlocks() - live ==
                      fuzz::HeldRangeBlocks(after) - fuzz::HeldRangeBlocks(before),
                  "only the blocks the objects hold stay allocated");
    if (r != 0) {
        fuzz::Require(before == after, "a refused file changes no object");
    } else {
        fuzz::Require(kind < 6 && TTRIsRepeatedOperationAvailable(kind) == -1, "a loaded file is available");
        for (uint32_t k = 0; k < 6; ++k)
            if (k != kind) fuzz::Require(before[k] == after[k], "other kinds are untouched");
    }

    const int32_t p = TTRSetPresetFile(path.c_str());
    fuzz::Require(p == r, "the preset loader judges a file as the last-processing loader does");
    fuzz::Require(fuzz::Snapshot() == after, "presets never touch the repeat objects");
    if (p != 0) {
        PackedBitmap bitmap;
        fuzz::Require(TTRApplyPresetCorrection(bitmap.Bytes) == 8, "a refused preset file leaves no preset");
        return 0;
    }

    // A JPEG filter's body starts with its pass count, which runs as it stands.
    int32_t passes = 0;
    if (kind == 5) std::memcpy(&passes, data + 17, 4);
    if (passes > fuzz::kMaxPasses) return 0;
    PackedBitmap bitmap;
    const PackedBitmap original;
    const int32_t a = TTRApplyPresetCorrection(bitmap.Bytes);
    fuzz::Require(a == 0 || a == 1, "applying a loaded preset gives 0, or 1 when it has nothing to search");
    if (a != 0)
        fuzz::Require(std::memcmp(bitmap.Bytes, original.Bytes, sizeof bitmap.Bytes) == 0,
                      "a refused bitmap is untouched");
    fuzz::Require(std::memcmp(bitmap.Bytes, original.Bytes, 40) == 0, "the header is never written");
    for (int y = 0; y < 3; ++y)
        fuzz::Require(bitmap.Bytes[40 + 16 * y + 15] == original.Bytes[40 + 16 * y + 15],
                      "row padding is untouched");
    fuzz::Require(fuzz::Snapshot() == after, "applying a preset touches no repeat object");
    return 0;
}
