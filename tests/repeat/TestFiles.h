// A scratch directory per test, whole-file reads and writes, and packed
// bitmaps handed over as the host does, for the tests of last-processing
// files and presets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tintora.h"

namespace tintora::test {

class TempDir {
public:
    TempDir() {
        const char *env = std::getenv("TINTORA_TEST_TMP");
        std::filesystem::path base = env != nullptr && *env != '\0' ? env : "/tmp";
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        for (char &c : name)
            if (c == '/') c = '_';
        std::random_device rd;
        path_ = base / (name + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string File(const std::string &name) const { return (path_ / name).string(); }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A packed bitmap: a 40-byte information header (or `headerSize` bytes)
// followed by bottom-up rows padded to 4 bytes, the pixel bytes numbered.
inline int32_t PackedRowBytes(int32_t width, uint16_t bitCount) {
    return width > 0 ? static_cast<int32_t>((static_cast<int64_t>(width) * bitCount + 31) / 32 * 4) : 0;
}

inline std::vector<uint8_t> MakeBitmap(int32_t width, int32_t height, uint16_t bitCount = 24,
                                       uint32_t headerSize = 40, uint32_t compression = 0) {
    const uint32_t head = headerSize < 40 ? 40 : headerSize;
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
    std::vector<uint8_t> block(head + rows * static_cast<size_t>(PackedRowBytes(width, bitCount)));
    for (size_t i = head; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint16_t planes = 1;
    std::memcpy(block.data() + 0, &headerSize, 4);
    std::memcpy(block.data() + 4, &width, 4);
    std::memcpy(block.data() + 8, &height, 4);
    std::memcpy(block.data() + 12, &planes, 2);
    std::memcpy(block.data() + 14, &bitCount, 2);
    std::memcpy(block.data() + 16, &compression, 4);
    return block;
}

// Hands the bitmap over as the platform's host handle, applies the loaded
// preset and takes the bytes back. On Windows the handle is a movable global
// block, which must come back unlocked.
inline int32_t ApplyPresetTo(std::vector<uint8_t> &block) {
#if defined(_WIN32)
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, block.size());
    if (h == nullptr) return -1;
    std::memcpy(GlobalLock(h), block.data(), block.size());
    GlobalUnlock(h);
    const int32_t r = TTRApplyPresetCorrection(h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "the handle is unlocked again";
    std::memcpy(block.data(), GlobalLock(h), block.size());
    GlobalUnlock(h);
    GlobalFree(h);
    return r;
#else
    return TTRApplyPresetCorrection(block.data());
#endif
}

}  // namespace tintora::test
