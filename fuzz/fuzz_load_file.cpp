// Files given to TTRLoadLastProcessing and TTRSetPresetFile: a file that is
// refused changes no repeat object; one that is accepted replaces exactly the
// object of its kind, and a loaded preset can be applied without harm.
#include "FuzzSupport.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string path = fuzz::TempPath("file");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    const auto before = fuzz::Snapshot();
    uint32_t kind = 0xDEADBEEF;
    const int32_t r = TTRLoadLastProcessing(path.c_str(), &kind);
    const auto after = fuzz::Snapshot();
    fuzz::Require(r == 0 || r == 6 || r == 7, "load statuses are 0, 6 or 7");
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
    if (p == 0) {
        // A 5 x 3 packed 24-bit bottom-up bitmap behind a 40-byte header.
        uint8_t bitmap[40 + 16 * 3] = {};
        const int32_t header = 40, width = 5, height = 3;
        const uint16_t planes = 1, bits = 24;
        std::memcpy(bitmap + 0, &header, 4);
        std::memcpy(bitmap + 4, &width, 4);
        std::memcpy(bitmap + 8, &height, 4);
        std::memcpy(bitmap + 12, &planes, 2);
        std::memcpy(bitmap + 14, &bits, 2);
        for (size_t i = 40; i < sizeof bitmap; ++i) bitmap[i] = static_cast<uint8_t>(i * 37);
        uint8_t padding[3];
        for (int y = 0; y < 3; ++y) padding[y] = bitmap[40 + 16 * y + 15];
        const int32_t a = TTRApplyPresetCorrection(bitmap);
        fuzz::Require(a == 0 || a == 1 || a == 2, "applying a preset gives 0, 1 or 2");
        for (int y = 0; y < 3; ++y) fuzz::Require(bitmap[40 + 16 * y + 15] == padding[y], "row padding is untouched");
    } else {
        fuzz::Require(TTRApplyPresetCorrection(nullptr) == 8, "a refused preset file leaves no preset");
    }
    return 0;
}
