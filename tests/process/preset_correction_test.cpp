// Presets: loading one apart from the repeat objects and applying it in place
// to the host's packed 24-bit bitmap, and the bitmaps that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "repeat/RepeatUnit.h"
#include "repeat/TestFiles.h"
#include "support/BuiltInEngine.h"
#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

using Bytes = std::vector<uint8_t>;

// Table k maps level v to 255 - v + k: each byte position is told apart.
uint8_t Mapped(int k, uint8_t v) {
    return static_cast<uint8_t>(255 - v + k);
}

class PresetCorrection : public ::testing::Test {
protected:
    void SetUp() override { test::ResetLibraryState(); }
    void TearDown() override { test::ResetLibraryState(); }

    // A colour-correction preset whose tables are Mapped and whose gamma is
    // none, saved from the process-wide object and loaded as the preset.
    std::string SaveColourPreset() {
        TRepeatColorCorrection &obj = ColorCorrectionRepeat();
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v < 256; ++v) obj.Tables.Table[k][v] = Mapped(k, static_cast<uint8_t>(v));
        obj.Gamma = 1.0;
        obj.Available = -1;
        const std::string file = dir_.File("colour.hvp");
        EXPECT_EQ(TTRSaveLastProcessing(file.c_str(), 0), TTR_OK);
        obj.Clear();
        return file;
    }

    test::TempDir dir_;
};

TEST_F(PresetCorrection, NothingHappensBeforeAPresetIsLoaded) {
    Bytes bitmap = test::MakeBitmap(3, 2);
    const Bytes original = bitmap;
    EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_NO_PRESET);
    EXPECT_EQ(bitmap, original);
    EXPECT_EQ(TTRApplyPresetCorrection(nullptr), TTR_NO_PRESET);
}

// Rows of width 3 are 12 bytes: 9 pixel bytes go through the tables, the 3
// padding bytes and the header stay as they are.
TEST_F(PresetCorrection, CorrectsRowsInPlaceAndLeavesPaddingAlone) {
    ASSERT_EQ(TTRSetPresetFile(SaveColourPreset().c_str()), TTR_OK);
    for (uint32_t headerSize : {40u, 52u}) {
        SCOPED_TRACE(headerSize);
        Bytes bitmap = test::MakeBitmap(3, 2, 24, headerSize);
        const Bytes original = bitmap;
        ASSERT_EQ(test::ApplyPresetTo(bitmap), TTR_OK);
        EXPECT_EQ(0, std::memcmp(bitmap.data(), original.data(), headerSize)) << "header untouched";
        for (size_t row = 0; row < 2; ++row)
            for (size_t b = 0; b < 12; ++b) {
                const size_t at = headerSize + row * 12 + b;
                const uint8_t expected = b < 9 ? Mapped(static_cast<int>(b % 3), original[at]) : original[at];
                EXPECT_EQ(bitmap[at], expected) << "row " << row << " byte " << b;
            }
    }
    for (uint32_t kind = 0; kind < 6; ++kind)
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), 0) << "presets leave the repeat objects alone";
}

TEST_F(PresetCorrection, RefusedBitmapsAreUntouched) {
    ASSERT_EQ(TTRSetPresetFile(SaveColourPreset().c_str()), TTR_OK);
    struct Case {
        const char *name;
        int32_t width, height;
        uint16_t bitCount;
        uint32_t headerSize, compression;
    };
    const Case cases[] = {
        {"32 bits per pixel", 3, 2, 32, 40, 0},
        {"8 bits per pixel", 3, 2, 8, 40, 0},
        {"header smaller than 40", 3, 2, 24, 12, 0},
        {"header size 0", 3, 2, 24, 0, 0},
        {"width 0", 0, 2, 24, 40, 0},
        {"negative width", -3, 2, 24, 40, 0},
        {"height 0", 3, 0, 24, 40, 0},
        {"negative height", 3, -2, 24, 40, 0},
        {"run-length compressed", 3, 2, 24, 40, 1},
        {"bit fields", 3, 2, 24, 40, 3},
    };
    for (const Case &c : cases) {
        Bytes bitmap = test::MakeBitmap(c.width, c.height, c.bitCount, c.headerSize, c.compression);
        const Bytes original = bitmap;
        EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(bitmap, original) << c.name;
    }
    EXPECT_EQ(TTRApplyPresetCorrection(nullptr), TTR_BAD_ARGUMENT);
}

// Bitmaps whose header says more than the block holds: only what the header
// size (checked first) and the row size allow is read. Off Windows the block
// ends where an inaccessible page begins, so any read beyond it faults; on
// Windows the handle's block has exactly these bytes.
TEST_F(PresetCorrection, NothingIsReadBeyondWhatTheHeaderAllows) {
    ASSERT_EQ(TTRSetPresetFile(SaveColourPreset().c_str()), TTR_OK);
    struct Case {
        const char *name;
        Bytes block;
    };
    Bytes small = test::MakeBitmap(3, 2, 24, 12);
    small.resize(12);
    // 715827882 pixels of 3 bytes fit in 2^31 - 1, but the row padded to 4
    // bytes is 2^31: no row of that size can be addressed.
    Bytes wide = test::MakeBitmap(1, 1);
    wide.resize(40);
    const int32_t width = 715827882;
    std::memcpy(wide.data() + 4, &width, 4);
    const Case cases[] = {{"header size 12 in 12 bytes", small}, {"row of 2^31 bytes", wide}};
    for (const Case &c : cases) {
#if defined(_WIN32)
        Bytes bitmap = c.block;
        EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(bitmap, c.block) << c.name;
#else
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto *pages = static_cast<uint8_t *>(map);
        ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
        uint8_t *block = pages + page - c.block.size();
        std::memcpy(block, c.block.data(), c.block.size());
        EXPECT_EQ(TTRApplyPresetCorrection(block), TTR_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(std::memcmp(block, c.block.data(), c.block.size()), 0) << c.name;
        munmap(map, 2 * page);
#endif
    }
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// Rows that would reach past the address space cannot be a real block.
TEST_F(PresetCorrection, BitmapLargerThanTheAddressSpaceIsRefused) {
    ASSERT_EQ(TTRSetPresetFile(SaveColourPreset().c_str()), TTR_OK);
    Bytes header = test::MakeBitmap(1, 1);
    const int32_t width = 1000000, height = 2000;  // 3 000 000 x 2000 bytes of rows
    std::memcpy(header.data() + 4, &width, 4);
    std::memcpy(header.data() + 8, &height, 4);
    const Bytes original = header;
    EXPECT_EQ(TTRApplyPresetCorrection(header.data()), TTR_BAD_ARGUMENT);
    EXPECT_EQ(header, original);
}
#endif

#if defined(_WIN32)
// Where the platform knows the size of the host's block, rows that do not
// fit in it are refused.
TEST_F(PresetCorrection, BlockSmallerThanItsRowsIsRefused) {
    ASSERT_EQ(TTRSetPresetFile(SaveColourPreset().c_str()), TTR_OK);
    const Bytes bitmap = test::MakeBitmap(3, 2);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bitmap.size() - 1);
    ASSERT_NE(h, nullptr);
    std::memcpy(GlobalLock(h), bitmap.data(), bitmap.size() - 1);
    GlobalUnlock(h);
    EXPECT_EQ(TTRApplyPresetCorrection(h), TTR_BAD_ARGUMENT);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(0, std::memcmp(GlobalLock(h), bitmap.data(), bitmap.size() - 1));
    GlobalUnlock(h);
    GlobalFree(h);
}
#endif

// The old preset is dropped before the new file is read, so a failing load
// leaves none.
TEST_F(PresetCorrection, FailedLoadLeavesNoPreset) {
    const std::string good = SaveColourPreset();
    Bytes badMagic = test::ReadFileBytes(good);
    badMagic[0] = 'X';
    test::WriteFileBytes(dir_.File("bad-magic"), badMagic);
    Bytes cut = test::ReadFileBytes(good);
    cut.resize(100);
    test::WriteFileBytes(dir_.File("cut"), cut);
    struct Case {
        const char *name;
        std::string file;
        int32_t status;
    };
    const Case cases[] = {
        {"missing file", dir_.File("missing"), TTR_FILE_READ},
        {"another magic", dir_.File("bad-magic"), TTR_FILE_FORMAT},
        {"body cut short", dir_.File("cut"), TTR_FILE_READ},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(TTRSetPresetFile(good.c_str()), TTR_OK) << c.name;
        EXPECT_EQ(TTRSetPresetFile(c.file.c_str()), c.status) << c.name;
        Bytes bitmap = test::MakeBitmap(3, 2);
        const Bytes original = bitmap;
        EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_NO_PRESET) << c.name;
        EXPECT_EQ(bitmap, original) << c.name;
    }
}

}  // namespace
}  // namespace tintora
