// Memory blocks and files of the repeat objects: their byte layouts, what is
// refused, and saving and loading through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#endif
#include <thread>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "repeat/RepeatUnit.h"
#include "repeat/TestFiles.h"
#include "support/BuiltInEngine.h"
#include "support/TestImages.h"
#include "tintora.h"

#if defined(__linux__)
// The test program's own umask, which the library's calls reach too: it
// counts them and passes them on.
std::atomic<int> UmaskCalls{0};
// Defined in the program itself, so it must forward with the raw system call: calling umask by
// name here would only call this function again without end.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++UmaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}
#endif

namespace tintora {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives the block fresh ranges that follow from the seed alone, so a test can build the same
// ranges again to compare. The old ranges are released first, and a count of 0 ends there, with no
// block held. Seed 60 and count 3 give ranges starting at 60, 70 and 80, each with six consecutive
// values.
void GiveRanges(TRangeBlock &block, int32_t count, uint16_t seed) {
    block.Release();
    if (count == 0) return;
    // Six 16-bit values make the 12 bytes per range. The memory comes from the platform's
    // allocator because the tests compare its live-block and allocation counts.
    auto *ranges =
        static_cast<TColorRange *>(platform::AllocBlock(12u * static_cast<uint32_t>(count), false));
    ASSERT_NE(ranges, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        // Wraps at 65536 for large counts: the last of 20000 ranges with seed 5 starts at 199995 -
        // 3 x 65536 = 3387. That does no harm, since the ranges are only compared as bytes.
        const auto s = static_cast<uint16_t>(seed + 10 * i);
        ranges[i] = TColorRange{s,
                                static_cast<uint16_t>(s + 1),
                                static_cast<uint16_t>(s + 2),
                                static_cast<uint16_t>(s + 3),
                                static_cast<uint16_t>(s + 4),
                                static_cast<uint16_t>(s + 5)};
    }
    // Ownership passes to the block together with the count, so nothing is freed here.
    block.Take(platform::BlockPtr<TColorRange>(ranges), count);
}

// Fills what the colour and the layer correction have in common under the same member names. The
// layer correction's ranges are left as they are, so the caller gives them separately.
template <typename T>
void FillCorrection(T &obj, uint8_t seed) {
    // The byte is taken modulo 256. As 7 is odd, each table holds all 256 values once, and the
    // step of 31 keeps the four tables apart, so a swapped table or a shifted entry shows. With
    // seed 40, entry 2 of table 1 is 14 + 31 + 40 = 85.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) obj.Tables.Table[k][i] = static_cast<uint8_t>(i * 7 + k * 31 + seed);
    obj.Points.Kind = 7;
    obj.Points.BlackMeasured = TPixelBytes{{seed, 2, 3, 4}};
    obj.Points.WhiteTarget = TPixelBytes{{250, 251, seed, 253}};
    // A quarter plus a small whole number is exact in binary, which is why the tests may compare
    // gammas with plain equality: seed 40 gives exactly 41.25.
    obj.Gamma = 1.25 + seed;
    // Marks the object as holding a processing; -1 is also what TTRIsRepeatedOperationAvailable
    // gives after a successful load. With 0 here the exports treat the object as empty.
    obj.Available = -1;
}

// Serves each kind whose object is a value and a list of ranges. The four bytes of the value are
// set through Color for the JPEG filter as well, since these tests only store and compare them as
// bytes.
void FillRanges(TRepeatLayerRanges &obj, uint8_t seed, int32_t count) {
    obj.Value.Color = TPixelBytes{{seed, static_cast<uint8_t>(seed + 1), 7, 9}};
    GiveRanges(obj.Ranges, count, seed);
    obj.Available = -1;
}

// Puts a processing of the kind into its process-wide object.
void Store(uint32_t kind, uint8_t seed, int32_t rangeCount = 0) {
    // Kind 0 has no ranges, so rangeCount is ignored there. Kinds 2 to 5 share the base
    // TRepeatLayerRanges, which the cast in the default branch relies on, so a kind above 5 must
    // not be passed.
    switch (kind) {
        case 0:
            FillCorrection(ColorCorrectionRepeat(), seed);
            break;
        case 1:
            FillCorrection(LayerCorrectionRepeat(), seed);
            GiveRanges(LayerCorrectionRepeat().Ranges, rangeCount, seed);
            break;
        default:
            FillRanges(*static_cast<TRepeatLayerRanges *>(RepeatObject(kind)), seed, rangeCount);
            break;
    }
}

// What every process-wide object holds, as the exports hand it out.
std::array<Bytes, 6> Snapshot() {
    // An object that holds nothing answers the size query with 0 and keeps an empty entry.
    // Comparing two snapshots therefore also shows an object that was filled or emptied in
    // between, not only changed bytes.
    std::array<Bytes, 6> all;
    for (uint32_t kind = 0; kind < 6; ++kind) {
        const int32_t n = TTRGetLastProcessing(kind, nullptr, 0);
        all[kind].assign(static_cast<size_t>(n), 0);
        if (n > 0) TTRGetLastProcessing(kind, all[kind].data(), n);
    }
    return all;
}

// The counts are compared first, so that the byte comparison has one length valid for both sides.
// For no ranges, equal counts are not enough: both pointers must be null too.
bool SameRanges(const TRangeBlock &a, const TRangeBlock &b) {
    if (a.RangeCount != b.RangeCount) return false;
    if (a.RangeCount == 0) return a.Ranges == nullptr && b.Ranges == nullptr;
    return std::memcmp(a.Ranges, b.Ranges, 12u * static_cast<uint32_t>(a.RangeCount)) == 0;
}

// Copies byte by byte because the offsets used, such as 13 or 1049, are not aligned. The type of
// the value sets how many bytes change, so callers spell it out, as in int32_t{4}; the bytes must
// already reach past the last one written.
template <typename T>
void Put(Bytes &bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Clears the process-wide repeat objects around each test, so no test sees what another stored.
// The suites below are aliases of this one fixture and differ only in name.
class Persistence : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetLibraryState();
        platform::FailAllocationAt(0);
    }
    void TearDown() override {
        // The injected failure is switched off before the reset, so one that a test left armed
        // cannot strike in the reset or in the next test.
        platform::FailAllocationAt(0);
        test::ResetLibraryState();
    }
};

using LastProcessingBlock = Persistence;

// Checks the blocks of the objects themselves, without the kind that the export puts in front.
TEST_F(LastProcessingBlock, LayoutOfEachClass) {
    struct Case {
        const char *name;
        uint32_t kind;
        int32_t ranges;
        int32_t size;
    };
    // A correction takes 1024 bytes of tables, 26 of points and 8 of gamma, 1058 in all. The layer
    // correction adds a 4-byte count and 12 bytes per range, so 3 ranges give 1062 + 36 = 1098.
    // The other kinds take a 4-byte value, the count and the ranges: 8 + 24 = 32 for two.
    const Case cases[] = {
        {"colour correction", 0, 0, 1058},          {"layer correction, 3 ranges", 1, 3, 1098},
        {"layer correction, no range", 1, 0, 1062}, {"colorize, no range", 2, 0, 8},
        {"fill outside, 2 ranges", 4, 2, 32},       {"JPEG filter, 1 range", 5, 1, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.kind, 40, c.ranges);
        TRepeatBase &obj = *RepeatObject(c.kind);
        EXPECT_EQ(obj.SaveToBlock(nullptr, 0), c.size);
        // The three spare bytes and the 0xEE filling make a write past the block, or into a buffer
        // found too short, visible.
        Bytes buffer(static_cast<size_t>(c.size) + 3, 0xEE);
        EXPECT_EQ(obj.SaveToBlock(buffer.data(), c.size - 1), 0);
        EXPECT_EQ(buffer, Bytes(buffer.size(), 0xEE)) << "a short buffer is not written";
        ASSERT_EQ(obj.SaveToBlock(buffer.data(), c.size + 3), c.size);
        EXPECT_EQ(Bytes(buffer.end() - 3, buffer.end()), Bytes(3, 0xEE)) << "nothing written past the block";

        // Stays null for the colour correction, whose block ends with the gamma, and so skips the
        // check of the ranges below.
        const TRangeBlock *ranges = nullptr;
        size_t rangesAt = 0;
        if (c.kind <= 1) {
            const auto &o = c.kind == 0 ? static_cast<const TRepeatColorCorrection &>(obj).Tables
                                        : static_cast<const TRepeatLayerCorrection &>(obj).Tables;
            EXPECT_EQ(0, std::memcmp(buffer.data(), &o, 1024));
            const TCorrectionPoints &points =
                c.kind == 0 ? ColorCorrectionRepeat().Points : LayerCorrectionRepeat().Points;
            EXPECT_EQ(0, std::memcmp(buffer.data() + 1024, &points, 26));
            double gamma = 0;
            // The gamma follows the 26 bytes of points at 1024 + 26 = 1050, which is not a
            // multiple of 8, so it is copied out and not read through a double pointer.
            std::memcpy(&gamma, buffer.data() + 1050, 8);
            EXPECT_EQ(gamma, 41.25);
            if (c.kind == 1) {
                ranges = &LayerCorrectionRepeat().Ranges;
                // The count comes right after the gamma: 1050 + 8.
                rangesAt = 1058;
            }
        } else {
            const auto &o = static_cast<const TRepeatLayerRanges &>(obj);
            EXPECT_EQ(0, std::memcmp(buffer.data(), &o.Value, 4));
            ranges = &o.Ranges;
            rangesAt = 4;
        }
        if (ranges != nullptr) {
            int32_t count = -1;
            std::memcpy(&count, buffer.data() + rangesAt, 4);
            EXPECT_EQ(count, c.ranges);
            if (c.ranges > 0) {
                EXPECT_EQ(0, std::memcmp(buffer.data() + rangesAt + 4, ranges->Ranges, 12u * c.ranges));
            }
        }
    }
}

// The export's block is the object's own block with the 4-byte kind before it, so sizes grow by 4:
// 1058 becomes 1062, and the 8 + 24 bytes of a fill with two ranges become 36.
TEST_F(LastProcessingBlock, ExportPutsTheKindInFront) {
    Store(0, 5);
    EXPECT_EQ(TTRGetLastProcessing(0, nullptr, 0), 1062);
    Bytes buffer(1062, 0xEE);
    for (int32_t size : {0, 1, 4}) EXPECT_EQ(TTRGetLastProcessing(0, buffer.data(), size), 0) << size;
    EXPECT_EQ(buffer, Bytes(1062, 0xEE)) << "4 bytes or fewer are not written, not even the kind";
    EXPECT_EQ(TTRGetLastProcessing(0, buffer.data(), 1061), 0);
    ASSERT_EQ(TTRGetLastProcessing(0, buffer.data(), 1062), 1062);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0, 0, 0, 0}));
    Bytes block(1058);
    ColorCorrectionRepeat().SaveToBlock(block.data(), 1058);
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), block);

    Store(3, 9, 2);
    EXPECT_EQ(TTRGetLastProcessing(3, nullptr, 0), 36);
    Bytes layer(36);
    ASSERT_EQ(TTRGetLastProcessing(3, layer.data(), 36), 36);
    // The kind is stored with its lowest byte first.
    EXPECT_EQ(Bytes(layer.begin(), layer.begin() + 4), (Bytes{3, 0, 0, 0}));
}

// Objects holding so many ranges that the block, with the kind in front,
// does not fit in 32 bits (as a loaded file may make them): the size query
// gives 0 and nothing is fetched. The ranges themselves are never read.
TEST_F(LastProcessingBlock, SizeQueryIsZeroForABlockThatCannotBeExpressed) {
    struct Case {
        uint32_t Kind;
        int32_t RangeCount;
        int32_t Size;  // 0: cannot be expressed
    };
    const Case cases[] = {
        {1, 178956882, 0},           // 1062 + 12 x count = 2^31 - 2, plus the kind
        {1, 178956881, 2147483638},  // the largest that fits
        {2, 178956970, 0},           // 8 + 12 x count = 2^31
        {5, 178956970, 0},           //
        {4, 178956969, 2147483640},  // the largest that fits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Kind) + ": " + std::to_string(c.RangeCount));
        test::ResetLibraryState();
        Store(c.Kind, 3, 1);
        // Only the count is changed, through a reference into the process-wide object; the memory
        // behind it still holds one range. Code that touched the ranges before checking the size
        // would read far outside it.
        TRangeBlock &ranges = c.Kind == 1 ? LayerCorrectionRepeat().Ranges
                                          : static_cast<TRepeatLayerRanges *>(RepeatObject(c.Kind))->Ranges;
        ranges.RangeCount = c.RangeCount;  // the block of one range stays, and is freed with the object
        EXPECT_EQ(TTRGetLastProcessing(c.Kind, nullptr, 0), c.Size);
        Bytes buffer(64, 0xEE);
        // Holds for the sizes that can be expressed as well: 64 bytes are too few for them, and a
        // short buffer gives 0.
        EXPECT_EQ(TTRGetLastProcessing(c.Kind, buffer.data(), 64), 0);
        // Count and memory agree again before the object is reset or filled anew.
        ranges.RangeCount = 1;
    }
}

TEST_F(LastProcessingBlock, ColourBlockRestoresTablesPointsAndGamma) {
    Store(0, 17);
    Bytes block(1062);
    ASSERT_EQ(TTRGetLastProcessing(0, block.data(), 1062), 1062);
    const TRepeatColorCorrection &before = ColorCorrectionRepeat();
    // Copies are needed: the reference above is to the process-wide object itself, which the reset
    // below clears.
    const TCorrectionTables tables = before.Tables;
    const TCorrectionPoints points = before.Points;
    test::ResetLibraryState();

    // 99 is no kind, so the check below proves that the call wrote the variable.
    uint32_t kind = 99;
    EXPECT_EQ(TTRSetLastProcessing(&kind, block.data(), 1062), 1062);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(0), -1);
    const TRepeatColorCorrection &after = ColorCorrectionRepeat();
    EXPECT_EQ(0, std::memcmp(&after.Tables, &tables, 1024));
    EXPECT_EQ(0, std::memcmp(&after.Points, &points, 26));
    EXPECT_EQ(after.Gamma, 18.25);
}

// The export returns the length of the head and the kind, not of the whole block: 1062 + 4 = 1066
// or 8 + 4 = 12, whatever the number of ranges. A caller cannot use the result as the number of
// bytes consumed.
TEST_F(LastProcessingBlock, BlocksWithRangesRestore) {
    struct Case {
        const char *name;
        uint32_t kind;
        int32_t ranges;
        int32_t accepted;  // what the export returns: the block's head plus the kind
    };
    const Case cases[] = {
        {"layer correction, 3 ranges", 1, 3, 1066},
        {"fill, no range", 3, 0, 12},
        {"JPEG filter, 4 ranges", 5, 4, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.kind, 60, c.ranges);
        const int32_t n = TTRGetLastProcessing(c.kind, nullptr, 0);
        Bytes block(static_cast<size_t>(n));
        ASSERT_EQ(TTRGetLastProcessing(c.kind, block.data(), n), n);
        test::ResetLibraryState();
        const long live = platform::LiveBlocks();

        uint32_t kind = 99;
        EXPECT_EQ(TTRSetLastProcessing(&kind, block.data(), n), c.accepted);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(c.kind), -1);
        // One block for all the ranges together, and none for a count of 0. This is checked before
        // the expected objects below are filled, because their ranges come from the same allocator
        // and would be counted too.
        EXPECT_EQ(platform::LiveBlocks(), live + (c.ranges > 0 ? 1 : 0));
        // Built with the same seed and count as the stored processing, since the reset has cleared
        // that one. A single derived class is enough for the kinds from 2 on, as only members of
        // their shared base are compared.
        TRepeatLayerCorrection layerExpected;
        TRepeatLayerTransformation rangesExpected;
        if (c.kind == 1) {
            FillCorrection(layerExpected, 60);
            GiveRanges(layerExpected.Ranges, c.ranges, 60);
            const auto &o = LayerCorrectionRepeat();
            EXPECT_EQ(0, std::memcmp(&o.Tables, &layerExpected.Tables, 1024));
            EXPECT_EQ(0, std::memcmp(&o.Points, &layerExpected.Points, 26));
            EXPECT_EQ(o.Gamma, layerExpected.Gamma);
            EXPECT_TRUE(SameRanges(o.Ranges, layerExpected.Ranges));
        } else {
            FillRanges(rangesExpected, 60, c.ranges);
            const auto &o = *static_cast<const TRepeatLayerRanges *>(RepeatObject(c.kind));
            EXPECT_EQ(0, std::memcmp(&o.Value, &rangesExpected.Value, 4));
            EXPECT_TRUE(SameRanges(o.Ranges, rangesExpected.Ranges)) << "no range: Ranges nil";
        }
    }
}

// Every refused block leaves the object empty, also one that held a
// processing, and a size that cannot be right is refused before anything is
// allocated.
TEST_F(LastProcessingBlock, RefusedBlocksLeaveTheObjectEmpty) {
    struct Case {
        const char *name;
        uint32_t kind;
        size_t size;
        size_t countAt;  // where RangeCount lies, 0 for none
        int32_t count;
        bool nilData;
    };
    // Sizes are those of the object's own block, without the kind. In the wrapping cases
    // 0x15555556 x 12 is 2^32 + 8, which 32-bit arithmetic cuts to 8. The sizes 1070 = 1062 + 8
    // and 16 = 8 + 8 are chosen to match that false result, so only a check made without wrapping
    // refuses them.
    const Case cases[] = {
        {"colour, one byte short", 0, 1057, 0, 0, false},
        {"colour, one byte too many", 0, 1059, 0, 0, false},
        {"colour, nil data", 0, 1058, 0, 0, true},
        {"layer, 3 ranges in 1097 bytes", 1, 1097, 1058, 3, false},
        {"layer, 3 ranges in 1099 bytes", 1, 1099, 1058, 3, false},
        {"layer, shorter than its head", 1, 1061, 0, 0, false},
        {"layer, negative count", 1, 1062, 1058, -1, false},
        {"layer, count whose bytes wrap 32 bits", 1, 1070, 1058, 0x15555556, false},
        {"layer, count far beyond the block", 1, 1062 + 24, 1058, 0x7FFFFFFF, false},
        {"colorize, 7 bytes", 2, 7, 0, 0, false},
        {"fill, count whose bytes wrap 32 bits", 3, 16, 4, 0x15555556, false},
        {"JPEG filter, negative count", 5, 8, 4, -1, false},
        {"JPEG filter, count beyond the block", 5, 20, 4, 1000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ResetLibraryState();
        // Taken before the object is filled, so that the same number after the refusal means the
        // two old ranges are gone again.
        const long live = platform::LiveBlocks();
        Store(c.kind, 3, 2);
        Bytes block(c.size, 0x11);
        if (c.countAt != 0) Put(block, c.countAt, c.count);
        TRepeatBase &obj = *RepeatObject(c.kind);
        // Read after the object is filled, as giving it ranges allocates too.
        const long allocations = platform::AllocationCount();
        EXPECT_EQ(obj.LoadFromBlock(c.nilData ? nullptr : block.data(), static_cast<int32_t>(c.size)), 0);
        EXPECT_EQ(platform::AllocationCount(), allocations) << "refused before allocating";
        EXPECT_EQ(obj.Available, 0);
        EXPECT_EQ(platform::LiveBlocks(), live) << "the old ranges are released";
        EXPECT_EQ(TTRGetLastProcessing(c.kind, nullptr, 0), 0);
    }
}

// The block is one the object has just written itself, so the failed allocation is the only reason
// for the refusal.
TEST_F(LastProcessingBlock, RangeBlockThatCannotBeObtainedLeavesTheObjectEmpty) {
    Store(1, 8, 3);
    Bytes block(1098);
    ASSERT_EQ(LayerCorrectionRepeat().SaveToBlock(block.data(), 1098), 1098);
    const long live = platform::LiveBlocks();
    // 1 makes the very next allocation fail, which here is the one for the ranges. It must be
    // armed after the processing is stored.
    platform::FailAllocationAt(1);
    EXPECT_EQ(LayerCorrectionRepeat().LoadFromBlock(block.data(), 1098), 0);
    EXPECT_EQ(LayerCorrectionRepeat().Available, 0);
    EXPECT_EQ(LayerCorrectionRepeat().Ranges.Ranges, nullptr);
    // One fewer than before: the old ranges were released although no new ones could be had, so
    // the earlier processing is lost.
    EXPECT_EQ(platform::LiveBlocks(), live - 1);
}

using LastProcessingFile = Persistence;

// The file is a 17-byte header, 1024 bytes of tables and 8 of gamma, 1049 in all. Unlike a memory
// block it leaves out the 26 bytes of points, which are zero after loading.
TEST_F(LastProcessingFile, ColourFileIs1049BytesAndReloadsWithoutPoints) {
    test::TempDir dir;
    const std::string file = dir.File("colour.hvp");
    Store(0, 21);
    const TCorrectionTables tables = ColorCorrectionRepeat().Tables;
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), 0), TTR_OK);
    const Bytes bytes = test::ReadFileBytes(file);
    ASSERT_EQ(bytes.size(), 1049u);
    // Eight letters and a zero byte, then two 32-bit numbers, the second being the kind at offset
    // 13. The length is given outright because the zeros inside would end a string comparison
    // early.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "HVPRESET\0\1\0\0\0\0\0\0\0", 17));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 17, &tables, 1024));
    double gamma = 0;
    std::memcpy(&gamma, bytes.data() + 1041, 8);
    EXPECT_EQ(gamma, 22.25);

    test::ResetLibraryState();
    uint32_t kind = 77;
    ASSERT_EQ(TTRLoadLastProcessing(file.c_str(), &kind), TTR_OK);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(0), -1);
    const TRepeatColorCorrection &loaded = ColorCorrectionRepeat();
    EXPECT_EQ(0, std::memcmp(&loaded.Tables, &tables, 1024));
    EXPECT_EQ(loaded.Gamma, 22.25);
    EXPECT_EQ(loaded.Points.Kind, 0);
    EXPECT_EQ(0, std::memcmp(&loaded.Points, Bytes(26, 0).data(), 26)) << "points are not part of a file";
}

TEST_F(LastProcessingFile, EachKindReplacesOnlyItsOwnObject) {
    test::TempDir dir;
    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        test::ResetLibraryState();
        // The range counts run 0, 1, 2, 0, 1, 2 over the kinds, so files with and without ranges
        // are both covered.
        for (uint32_t k = 0; k < 6; ++k) Store(k, static_cast<uint8_t>(10 + k), static_cast<int32_t>(k % 3));
        const auto saved = Snapshot();
        const std::string file = dir.File("kind" + std::to_string(kind));
        ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
        const size_t ranges = 12 * (kind % 3);
        // The bodies are the memory blocks less the points: 1058 - 26 = 1032, and 1062 - 26 = 1036
        // before the ranges. Kind 5 with two ranges gives 8 + 24 = 32, a file of 49 bytes.
        const size_t body = kind == 0 ? 1032 : kind == 1 ? 1036 + ranges : 8 + ranges;
        EXPECT_EQ(test::ReadFileBytes(file).size(), 17 + body);

        // Other seeds and another number of ranges go in before loading, so a load that did
        // nothing, or that wrote to the wrong object, cannot pass.
        for (uint32_t k = 0; k < 6; ++k) Store(k, static_cast<uint8_t>(90 + k), 1);
        const auto changed = Snapshot();
        uint32_t read = 77;
        ASSERT_EQ(TTRLoadLastProcessing(file.c_str(), &read), TTR_OK);
        EXPECT_EQ(read, kind);
        const auto after = Snapshot();
        for (uint32_t k = 0; k < 6; ++k) {
            if (k != kind) {
                EXPECT_EQ(after[k], changed[k]) << "kind " << k << " is untouched";
            } else if (kind == 0 || kind == 1) {
                // Everything but the points comes back.
                Bytes expected = saved[k];
                // In a snapshot the points lie behind the 4-byte kind and the tables, at 1028 to
                // 1053. The gamma from 1054 on must come back unchanged.
                std::fill(expected.begin() + 4 + 1024, expected.begin() + 4 + 1050, 0);
                EXPECT_EQ(after[k], expected);
            } else {
                EXPECT_EQ(after[k], saved[k]);
            }
        }
    }
}

// A refused file changes no object; the kind reaches the caller once magic
// and kind have been accepted.
TEST_F(LastProcessingFile, RefusedFilesChangeNothing) {
    test::TempDir dir;
    Store(1, 30, 3);
    const std::string good = dir.File("good");
    ASSERT_EQ(TTRSaveLastProcessing(good.c_str(), 1), TTR_OK);
    const Bytes valid = test::ReadFileBytes(good);
    ASSERT_EQ(valid.size(), 17u + 1024 + 8 + 4 + 36);
    // Behind the header, the tables and the gamma: 17 + 1024 + 8 = 1049.
    const size_t countAt = 17 + 1032;
    // Gives a copy of the valid file with the bytes at one offset replaced, so each case departs
    // from a loadable file in a single place.
    auto with = [&](size_t at, auto value) {
        Bytes b = valid;
        Put(b, at, value);
        return b;
    };
    auto firstBytes = [&](size_t n) {
        return Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
    };

    // Not a kind, so it shows whether the export wrote the caller's variable at all.
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    struct Case {
        const char *name;
        Bytes file;
        bool exists;
        int32_t status;
        uint32_t kind;
    };
    // Fewer than 17 bytes is a read error; a full header with a wrong magic or kind is a format
    // error, and neither reports a kind. Past the header the kind is 1 even though the load fails.
    // A count of 4 needs 48 bytes where 36 follow, and 0x15555556 x 12 wraps to 8, which would
    // seem to fit.
    const Case cases[] = {
        {"missing file", {}, false, TTR_FILE_READ, kUntouched},
        {"empty file", {}, true, TTR_FILE_READ, kUntouched},
        {"header cut short", firstBytes(16), true, TTR_FILE_READ, kUntouched},
        {"ninth byte not zero", with(8, uint8_t{'!'}), true, TTR_FILE_FORMAT, kUntouched},
        {"another magic", with(7, uint8_t{'X'}), true, TTR_FILE_FORMAT, kUntouched},
        {"kind 9", with(13, uint32_t{9}), true, TTR_FILE_FORMAT, kUntouched},
        {"kind 6", with(13, uint32_t{6}), true, TTR_FILE_FORMAT, kUntouched},
        {"header only", firstBytes(17), true, TTR_FILE_READ, 1},
        {"tables cut short", firstBytes(17 + 500), true, TTR_FILE_READ, 1},
        {"ranges one byte short", firstBytes(valid.size() - 1), true, TTR_FILE_READ, 1},
        {"count beyond the file", with(countAt, int32_t{4}), true, TTR_FILE_READ, 1},
        {"negative count", with(countAt, int32_t{-1}), true, TTR_FILE_READ, 1},
        {"count whose bytes wrap 32 bits", with(countAt, int32_t{0x15555556}), true, TTR_FILE_READ, 1},
        {"count far beyond the file", with(countAt, int32_t{0x7FFFFFFF}), true, TTR_FILE_READ, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("refused");
        // The name is shared by all cases, so the file of the case before has to go.
        std::filesystem::remove(file);
        if (c.exists) test::WriteFileBytes(file, c.file);
        const auto before = Snapshot();
        const long live = platform::LiveBlocks();
        const long allocations = platform::AllocationCount();
        uint32_t kind = kUntouched;
        EXPECT_EQ(TTRLoadLastProcessing(file.c_str(), &kind), c.status);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(platform::LiveBlocks(), live);
        // Only the new object itself may have been asked for.
        EXPECT_LE(platform::AllocationCount() - allocations, 1)
            << "no range block for a count that cannot be right";

        EXPECT_EQ(TTRSetPresetFile(file.c_str()), c.status) << "presets judge a file alike";
        EXPECT_EQ(BuiltInRepeats().Preset, nullptr);
    }
}

TEST_F(LastProcessingFile, TransformationBodyCutShort) {
    test::TempDir dir;
    Store(4, 12, 2);
    const std::string file = dir.File("fill-outside");
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), 4), TTR_OK);
    const Bytes valid = test::ReadFileBytes(file);
    ASSERT_EQ(valid.size(), 17u + 8 + 24);
    // The value lies at 17 to 20, the count at 21 to 24 and the ranges from 25. The cuts fall
    // inside the value, just before the count, one byte before the count's end, and after the
    // first of the two ranges (49 - 12 = 37).
    for (size_t n : {size_t{19}, size_t{21}, size_t{24}, valid.size() - 12}) {
        SCOPED_TRACE(n);
        test::WriteFileBytes(file, Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)));
        const auto before = Snapshot();
        uint32_t kind = 0;
        EXPECT_EQ(TTRLoadLastProcessing(file.c_str(), &kind), TTR_FILE_READ);
        EXPECT_EQ(kind, 4u);
        EXPECT_EQ(Snapshot(), before);
    }
}

// Running out of memory gives the same status as a file cut short. In the second round the object
// has already been obtained, so the unchanged number of live blocks shows that it is freed again.
TEST_F(LastProcessingFile, AllocationFailuresGiveSix) {
    test::TempDir dir;
    Store(1, 30, 3);
    const std::string file = dir.File("layer");
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), 1), TTR_OK);
    for (long failAt : {1L, 2L}) {  // the object, then its range block
        SCOPED_TRACE(failAt);
        const auto before = Snapshot();
        const long live = platform::LiveBlocks();
        // Armed only after the snapshot and switched off right after the load, so the failure can
        // strike nothing but the load itself.
        platform::FailAllocationAt(failAt);
        uint32_t kind = 9;
        EXPECT_EQ(TTRLoadLastProcessing(file.c_str(), &kind), TTR_FILE_READ);
        platform::FailAllocationAt(0);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(platform::LiveBlocks(), live);
    }
}

using LastProcessingSave = Persistence;

TEST_F(LastProcessingSave, StatusesWhenNothingIsWritten) {
    test::TempDir dir;
    const std::string file = dir.File("never");
    EXPECT_EQ(TTRSaveLastProcessing(file.c_str(), 0), TTR_NOTHING_STORED);
    // Calls the inner function and not the export, to see the status of its own for a kind out of
    // range.
    EXPECT_EQ(SaveLastProcessing(BuiltInRepeats(), file.c_str(), 6), Status::BadArgument);
    Store(2, 1);
    EXPECT_EQ(TTRSaveLastProcessing(file.c_str(), 3), TTR_NOTHING_STORED) << "kinds 2..4 are apart";
    EXPECT_EQ(TTRSaveLastProcessing(dir.File("missing/dir/file").c_str(), 2), TTR_FILE_WRITE);
    EXPECT_EQ(TTRSaveLastProcessing(nullptr, 2), TTR_FILE_WRITE);
    // The failed saves made no file, no part of one, and did not create the missing directories.
    EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(LastProcessingSave, ReplacesAnExistingFileLeavingNothingBeside) {
    test::TempDir dir;
    const std::string file = dir.File("preset.hvp");
    // Far longer than the 37 bytes that replace it, so a save that wrote over the old file without
    // shortening it would show in the size.
    test::WriteFileBytes(file, Bytes(5000, 0x55));
    Store(5, 4, 1);
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), 5), TTR_OK);
    EXPECT_EQ(test::ReadFileBytes(file).size(), 17u + 8 + 12) << "the old content is gone";
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"preset.hvp"});
}

#if !defined(_WIN32)
// A save whose writes fail part-way (the file-size limit is reached) keeps
// the old file as it was and leaves no partial file behind.
TEST_F(LastProcessingSave, FailedWriteKeepsTheOldFile) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly has no fork and no file-size limit";
#endif
    test::TempDir dir;
    const std::string file = dir.File("preset.hvp");
    Store(1, 7, 40);
    ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), 1), TTR_OK);
    const Bytes old = test::ReadFileBytes(file);
    // One range more than the file holds and another seed, stored before the fork so that the
    // child inherits it.
    Store(1, 99, 41);

    // The size limit holds for a whole process and a lowered hard limit cannot in general be
    // raised again, so it is set in a child only.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write fail with an error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        // 600 bytes end within the tables: the new file would take 17 + 1036 + 41 x 12 = 1545.
        rlimit limit{600, 600};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The status travels as the exit code. _exit leaves at once, without running the test
        // program's exit handlers a second time in the child.
        _exit(TTRSaveLastProcessing(file.c_str(), 1));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), TTR_FILE_WRITE);
    EXPECT_EQ(test::ReadFileBytes(file), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"preset.hvp"});
}
#endif

// Last parts of the longest legal lengths: the file beside the target that
// the save is completed in must fit as well. Windows bounds the whole path.
TEST_F(LastProcessingSave, LongLegalNames) {
    test::TempDir dir;
    Store(3, 6, 5);
    const std::string shortName = dir.File("s");
    ASSERT_EQ(TTRSaveLastProcessing(shortName.c_str(), 3), TTR_OK);
    const Bytes expected = test::ReadFileBytes(shortName);
#if defined(_WIN32)
    // The directory's length is taken with its closing separator, so the rest is what the name
    // itself may use of 259 characters.
    const size_t longest = 259 - dir.File("").size();
#else
    const size_t longest = 255;
#endif
    for (size_t length = longest - 6; length <= longest; ++length) {
        const std::string name = dir.File(std::string(length, 'n'));
        EXPECT_EQ(TTRSaveLastProcessing(name.c_str(), 3), TTR_OK) << length;
        EXPECT_EQ(test::ReadFileBytes(name), expected) << length;
        // The second save finds the file in place and so goes through replacing it, with the same
        // long name.
        EXPECT_EQ(TTRSaveLastProcessing(name.c_str(), 3), TTR_OK) << length << ", replacing";
    }
    // Seven lengths, from longest - 6 to longest, and the short one.
    EXPECT_EQ(dir.Entries().size(), 8u) << "nothing left beside the saved files";
}

#if !defined(_WIN32)
// With follow false it looks at a link itself and not at the file it leads to. A failed call is
// recorded as a test failure and gives mode 0.
mode_t ModeOf(const std::string &name, bool follow = true) {
    struct stat st {};
    EXPECT_EQ(follow ? stat(name.c_str(), &st) : lstat(name.c_str(), &st), 0) << name;
    return st.st_mode;
}

// The saved file keeps the permission bits of the file it replaces; a new
// file gets those a plain create gives. The umask is never touched.
TEST_F(LastProcessingSave, KeepsThePermissionBitsOfTheFileReplaced) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly's umask does not reach the files node creates";
#endif
    test::TempDir dir;
    Store(2, 4, 3);
    // Takes all bits from others and the write bit from the group, so a plain create gives 0666
    // less 027 = 0640.
    const mode_t oldMask = ::umask(027);
#if defined(__linux__)
    // Read after the test's own call above and compared before the restoring one below, so that
    // only calls made in between count.
    const int callsBefore = UmaskCalls;
#endif
    // Under this umask a plain create could not give 0666 or 0755, so matching them shows that the
    // bits were carried over. 0444 shows that a file without write permission is replaced too.
    for (mode_t mode : {0640, 0600, 0755, 0444, 0666}) {
        const std::string file = dir.File("kept" + std::to_string(mode));
        test::WriteFileBytes(file, Bytes(10, 1));
        // Set separately because the umask also cuts the mode of the file just created.
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_EQ(TTRSaveLastProcessing(file.c_str(), 2), TTR_OK) << std::oct << mode;
        EXPECT_EQ(ModeOf(file) & 07777, mode) << std::oct << mode;
        EXPECT_EQ(test::ReadFileBytes(file).size(), 17u + 8 + 36);
    }
    const std::string fresh = dir.File("fresh");
    EXPECT_EQ(TTRSaveLastProcessing(fresh.c_str(), 2), TTR_OK);
    EXPECT_EQ(ModeOf(fresh) & 07777, 0640u) << "0666 less the umask";
#if defined(__linux__)
    EXPECT_EQ(UmaskCalls - callsBefore, 0) << "the process-wide umask is left alone";
#endif
    ::umask(oldMask);
}

// Through a symbolic link (absolute, relative, a chain of them, or one that
// points at no file yet) the file it ends at is replaced; the links stay.
TEST_F(LastProcessingSave, ThroughSymbolicLinks) {
    test::TempDir dir;
    Store(4, 8, 2);
    // The temporary directory may be named relative to the working one.
    const std::string real = std::filesystem::absolute(dir.File("real.hvp")).string();
    test::WriteFileBytes(real, Bytes(10, 1));
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.File("absolute").c_str()), 0);
    ASSERT_EQ(symlink("real.hvp", dir.File("relative").c_str()), 0);
    ASSERT_EQ(symlink("relative", dir.File("chain").c_str()), 0);
    ASSERT_EQ(symlink("later.hvp", dir.File("dangling").c_str()), 0);
    for (const char *link : {"absolute", "relative", "chain"}) {
        // Puts the ten bytes back before each link, so the 17 + 8 + 24 = 49 bytes found afterwards
        // come from this save and not from the one before.
        test::WriteFileBytes(real, Bytes(10, 1));
        ASSERT_EQ(TTRSaveLastProcessing(dir.File(link).c_str(), 4), TTR_OK) << link;
        EXPECT_TRUE(S_ISLNK(ModeOf(dir.File(link), false))) << link << " is still a link";
        EXPECT_EQ(test::ReadFileBytes(real).size(), 17u + 8 + 24) << link;
        EXPECT_EQ(ModeOf(real) & 07777, 0640u) << link;
    }
    ASSERT_EQ(TTRSaveLastProcessing(dir.File("dangling").c_str(), 4), TTR_OK);
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("dangling"), false)));
    EXPECT_EQ(test::ReadFileBytes(dir.File("later.hvp")).size(), 17u + 8 + 24);
    // A link to itself never ends at a file, so there is nothing to replace and the save fails.
    ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
    EXPECT_EQ(TTRSaveLastProcessing(dir.File("loop").c_str(), 4), TTR_FILE_WRITE);
    std::vector<std::string> entries = dir.Entries();
    // A directory is listed in no particular order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"absolute", "chain", "dangling", "later.hvp", "loop",
                                                 "real.hvp", "relative"}));
}

#endif

// Files read through a pipe, whose length cannot be known in advance: a
// named pipe, or off Windows a descriptor named as /dev/fd/N (as /dev/stdin
// is). Each gives what the same bytes give from a regular file. The bytes
// are written by another thread, a few thousand at a time.
#if defined(_WIN32)
int32_t LoadThroughPipe(const Bytes &bytes, bool, test::TempDir &, uint32_t &kind) {
    // Gives each call a pipe name of its own within the process.
    static int serial = 0;
    const std::string name =
        "\\\\.\\pipe\\tintora-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    // Created before the thread starts and before the load, so the name exists when the library
    // opens it.
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536,
                                   65536, 0, nullptr);
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
    std::thread writer([&] {
        // The reader may connect between creating the pipe and this call. That is reported as a
        // failure with ERROR_PIPE_CONNECTED although the connection stands.
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        for (size_t at = 0; at < bytes.size();) {
            DWORD n = 0;
            const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 5000));
            // Fails once the reader has closed its end, as a load that refuses the file early may
            // do; the rest is then not wanted.
            if (!WriteFile(pipe, bytes.data() + at, chunk, &n, nullptr) || n == 0) break;
            at += n;
        }
        // Waits until the reader has taken everything. Disconnecting at once would throw away
        // bytes still in the pipe.
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
    });
    const int32_t status = TTRLoadLastProcessing(name.c_str(), &kind);
    // The thread uses the pipe handle and the bytes by reference, so it has to end before the
    // handle is closed and the function returns.
    writer.join();
    CloseHandle(pipe);
    return status;
}
constexpr bool kPipeKinds[] = {true};
#else
int32_t LoadThroughPipe(const Bytes &bytes, bool named, test::TempDir &dir, uint32_t &kind) {
    std::string name;
    int fds[2] = {-1, -1};
    if (named) {
        name = dir.File("fifo");
        // Removes the pipe left by an earlier call in the same directory; mkfifo fails on a name
        // that exists.
        unlink(name.c_str());
        EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
    } else {
        EXPECT_EQ(pipe(fds), 0);
        name = "/dev/fd/" + std::to_string(fds[0]);
    }
    // Writing needs its own thread. Opening a named pipe for writing waits until a reader opens
    // it, and a pipe holds only a limited amount, so 240000 bytes of ranges would block a writer
    // with nobody reading.
    std::thread writer([&] {
        const int fd = named ? open(name.c_str(), O_WRONLY) : fds[1];
        for (size_t at = 0; fd >= 0 && at < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 5000));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        // Closing the writing end is what tells the reader that the bytes are over; without it the
        // load would wait for more.
        if (fd >= 0) close(fd);
    });
    const int32_t status = TTRLoadLastProcessing(name.c_str(), &kind);
    // Has to come before the join: if the load gave up early, the writer may be stuck on a full
    // pipe, and only when no reader is left does its write fail and the thread end.
    if (!named) close(fds[0]);
    writer.join();
    return status;
}
constexpr bool kPipeKinds[] = {true, false};
#endif

TEST_F(LastProcessingFile, PipesAreReadAsTheBytesCome) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly has no pipes a file name can reach";
#endif
#if !defined(_WIN32)
    struct sigaction ignore {
    }, old{};
    // A load that refuses a file may close the pipe while bytes are still being written. The
    // signal would then end the test program; ignored, it becomes a failed write that stops the
    // writer. The old handling is restored at the end.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
#endif
    test::TempDir dir;
    const auto throughPipe = [&](const Bytes &bytes, bool named, uint32_t &kind) {
        return LoadThroughPipe(bytes, named, dir, kind);
    };
    // Starts at 1 because the colour correction has no count to falsify. 20000 ranges make 240000
    // bytes, which take many of the writer's 5000-byte pieces.
    for (uint32_t k = 1; k < 6; ++k)
        for (int32_t count : {0, 3, 20000}) {
            for (bool named : kPipeKinds) {
                SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(count) +
                             (named ? ", named" : ", /dev/fd"));
                Store(k, 5, count);
                const std::string file = dir.File("f");
                ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), k), TTR_OK);
                const Bytes bytes = test::ReadFileBytes(file);
                test::ResetLibraryState();
                uint32_t kind = 77;
                ASSERT_EQ(TTRLoadLastProcessing(file.c_str(), &kind), TTR_OK);
                // What the regular file gives is the measure, not what was saved, because the
                // layer correction loses its points in a file.
                const auto stored = Snapshot();
                test::ResetLibraryState();
                kind = 77;
                EXPECT_EQ(throughPipe(bytes, named, kind), TTR_OK);
                EXPECT_EQ(kind, k);
                EXPECT_EQ(Snapshot(), stored);

                // Cut short, or with a count the bytes do not reach: refused,
                // and no block is left.
                const long live = platform::LiveBlocks();
                for (size_t cut : {bytes.size() - 1, bytes.size() - 12, size_t{30}}) {
                    // Built before the skip below is decided, so the cut is held to the file's
                    // length: a file of 25 bytes, without ranges, is shorter than the cut at 30.
                    Bytes shorter(bytes.begin(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(cut, bytes.size())));
                    // Skips cuts that remove nothing. Without ranges only the cut by one byte is
                    // used, since 12 bytes less would reach beyond a range that is not there.
                    if (cut >= bytes.size() || (count == 0 && cut + 1 != bytes.size())) continue;
                    EXPECT_EQ(throughPipe(shorter, named, kind), TTR_FILE_READ) << cut;
                }
                Bytes huge = bytes;
                // 178956970 x 12 is 2147483640, which still fits in a signed 32-bit number, so the
                // count can be refused only because the bytes end too soon. It lies behind the
                // gamma for the layer correction and behind the 4-byte value for the others.
                Put(huge, k == 1 ? 17 + 1032 : 17 + 4, int32_t{178956970});
                EXPECT_EQ(throughPipe(huge, named, kind), TTR_FILE_READ);
                EXPECT_EQ(platform::LiveBlocks(), live);
                // The processing loaded through the whole pipe is still there after the refused
                // ones.
                EXPECT_EQ(Snapshot(), stored);
            }
        }
#if !defined(_WIN32)
    sigaction(SIGPIPE, &old, nullptr);
#endif
}

}  // namespace
}  // namespace tintora
