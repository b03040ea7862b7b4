// Bitmaps given to TTRApplyPresetCorrection, with a preset of the kind the
// first byte names. Input: that byte, the 40-byte header, two bytes whose low
// bits force 24 bits per pixel and no compression, then the pixel bytes. The
// block always holds as many bytes as its header claims (the host's duty);
// every other header field is fuzzed. Only the pixel rows may change, never
// the header or row padding, and a refused bitmap not at all.
#include "FuzzSupport.h"

namespace {

// A preset of each kind, saved once from the scene's operations.
bool LoadPreset(uint32_t kind) {
    static const std::string path = fuzz::TempPath("preset");
    static bool made[6] = {};
    const std::string file = path + "-" + std::to_string(kind);
    if (!made[kind]) {
        fuzz::Scene scene;
        if (scene.Run(kind) != 0 || TTRSaveLastProcessing(file.c_str(), kind) != 0) return false;
        made[kind] = true;
    }
    return TTRSetPresetFile(file.c_str()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t kind = in.Take<uint8_t>() % 6;
    if (!LoadPreset(kind)) return 0;
    uint8_t header[40];
    in.Bytes(header, sizeof header);
    uint32_t headerSize;
    int32_t width, height;
    uint16_t bitCount;
    std::memcpy(&headerSize, header, 4);
    std::memcpy(&width, header + 4, 4);
    std::memcpy(&height, header + 8, 4);
    std::memcpy(&bitCount, header + 14, 2);
    // Keep the geometry small and the block as large as the header says.
    // A width whose padded row reaches 2^31 bytes, or one from the int32
    // edges (see fuzz::Edge) without pixels, is kept as it is: the bitmap
    // must be refused for it, and only the 40-byte header is there to read.
    headerSize = headerSize % 128;
    const int32_t edgeWidth = fuzz::Edge(width, 0);
    const bool rowTooLong = (static_cast<int64_t>(edgeWidth) * 24 + 31) / 32 * 4 > INT32_MAX;
    const bool edge = rowTooLong || (edgeWidth != width && edgeWidth < 1);
    width = edge ? edgeWidth : width % 64;
    height = edge ? fuzz::Edge(height, 0) : height % 64;
    if (in.Bool()) bitCount = 24;
    if (in.Bool()) std::memset(header + 16, 0, 4);  // no compression
    std::memcpy(header, &headerSize, 4);
    std::memcpy(header + 4, &width, 4);
    std::memcpy(header + 8, &height, 4);
    std::memcpy(header + 14, &bitCount, 2);
    const int64_t stride = edge ? 0 : (static_cast<int64_t>(width < 0 ? 0 : width) * 24 + 31) / 32 * 4;
    const int64_t rows = edge || height < 0 ? 0 : height;
    std::vector<uint8_t> block(std::max<size_t>(40, headerSize) + static_cast<size_t>(stride * rows));
    std::memcpy(block.data(), header, 40);
    for (size_t i = 40; i < block.size(); ++i) block[i] = in.Take<uint8_t>();
    const std::vector<uint8_t> original = block;
    const auto objects = fuzz::Snapshot();
    const int32_t r = TTRApplyPresetCorrection(block.data());
    fuzz::Require(fuzz::Snapshot() == objects, "applying a preset touches no repeat object");
    fuzz::Require(r == 0 || r == 1 || r == 2, "applying a preset gives 0, 1 or 2");
    if (r != 0) fuzz::Require(block == original, "a refused bitmap is untouched");
    if (edge) fuzz::Require(r == 1, "a row of 2^31 bytes or more, or no pixel, is refused");
    const size_t rowStart = std::max<size_t>(40, headerSize);
    fuzz::Require(std::memcmp(block.data(), original.data(), rowStart) == 0, "the header is never written");
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t b = static_cast<int64_t>(width < 0 ? 0 : width) * 3; b < stride; ++b) {
            const size_t at = rowStart + static_cast<size_t>(y * stride + b);
            fuzz::Require(block[at] == original[at], "row padding is never written");
        }
    return 0;
}
