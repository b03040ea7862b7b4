// Every allocation a call makes, made to fail in turn: the call reports the
// failure, releases every block it obtained and leaves the repeat objects as
// they were (a refused block empties only its own object), and the preset
// survives a failed application.
#include <gtest/gtest.h>

#include <string>

#include "hardening/HardeningCalls.h"
#include "interface/Library.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "repeat/TestFiles.h"

namespace tintora {
namespace {

using test::Bytes;
using test::RepeatObjects;
using test::Scene;

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetLibraryState();
        platform::FailAllocationAt(0);
        test::FillEveryKind(scene);
    }
    void TearDown() override {
        platform::FailAllocationAt(0);
        test::ResetLibraryState();
    }

    // The allocations a successful call makes; the call is run once for it.
    template <typename F>
    long AllocationsOf(F &&call) {
        const long start = platform::AllocationCount();
        call();
        return platform::AllocationCount() - start;
    }

    Scene scene;
};

TEST_F(FaultInjection, EveryAllocationOfEveryImageCall) {
    for (const test::ImageCall &c : test::ImageCalls()) {
        SCOPED_TRACE(c.Name);
        test::FillEveryKindDifferently(scene);
        int32_t fine = -1;
        const long allocations = AllocationsOf([&] { fine = c.Run(scene, nullptr); });
        ASSERT_EQ(fine, TTR_OK);
        // The kind-0 preview measures one image and corrects another without
        // a mask: it needs no block.
        if (c.Name != "preview kind 0") {
            EXPECT_GT(allocations, 0);
        }
        for (long n = 1; n <= allocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            test::FillEveryKindDifferently(scene);
            const auto before = RepeatObjects();
            const long live = platform::LiveBlocks();
            platform::FailAllocationAt(n);
            const int32_t status = c.Run(scene, nullptr);
            platform::FailAllocationAt(0);
            EXPECT_EQ(status, TTR_NO_MEMORY);
            EXPECT_EQ(platform::LiveBlocks(), live) << "every block obtained is released";
            EXPECT_EQ(RepeatObjects(), before);
        }
    }
}

// A block whose range block cannot be obtained is refused like any other:
// its object is left empty and its old ranges are released.
// A repeat object that cannot be created at load is stood in for by an empty
// object of its kind's class: the kind's operation stores into it, and its
// repetition and its block work as with the object itself.
TEST_F(FaultInjection, ObjectsNotCreatedAtLoadHaveStandInsOfTheirClass) {
    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        LibraryUnload();
        // The six objects are the load's allocations, in kind order.
        platform::FailAllocationAt(static_cast<long>(kind) + 1);
        LibraryLoad();
        platform::FailAllocationAt(0);
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), 0);
        ASSERT_EQ(scene.Operation(kind, nullptr), TTR_OK);
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), -1);
        const TRepeatParams repeat = scene.Repeat();
        EXPECT_EQ(TTRDoRepeatedImageOperation(kind, &repeat, nullptr), TTR_OK);
        const Bytes block = RepeatObjects()[kind];
        ASSERT_FALSE(block.empty());
        uint32_t read = 99;
        EXPECT_GT(TTRSetLastProcessing(&read, block.data(), static_cast<int32_t>(block.size())), 0);
        EXPECT_EQ(RepeatObjects()[kind], block);
    }
}

TEST_F(FaultInjection, RestoringABlock) {
    for (uint32_t kind = 1; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        const Bytes block = RepeatObjects()[kind];
        ASSERT_FALSE(block.empty());
        uint32_t read = 0;
        const long allocations = AllocationsOf(
            [&] { TTRSetLastProcessing(&read, block.data(), static_cast<int32_t>(block.size())); });
        EXPECT_EQ(allocations, 1) << "the range block";
        for (long n = 1; n <= allocations; ++n) {
            test::FillEveryKind(scene);
            auto before = RepeatObjects();
            const long live = platform::LiveBlocks();
            platform::FailAllocationAt(n);
            read = 99;
            EXPECT_EQ(TTRSetLastProcessing(&read, block.data(), static_cast<int32_t>(block.size())), 0);
            platform::FailAllocationAt(0);
            EXPECT_EQ(read, kind);
            EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), 0);
            EXPECT_EQ(platform::LiveBlocks(), live - 1)
                << "the old ranges are released, no new block is kept";
            before[kind].clear();
            EXPECT_EQ(RepeatObjects(), before);
        }
    }
}

// Loading a file or a preset: the new object and its range block.
TEST_F(FaultInjection, LoadingAFileOrAPreset) {
    test::TempDir dir;
    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        const std::string file = dir.File("kind" + std::to_string(kind));
        ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
        uint32_t read = 0;
        const long allocations = AllocationsOf([&] { TTRLoadLastProcessing(file.c_str(), &read); });
        EXPECT_EQ(allocations, kind == 0 ? 1 : 2) << "the object, then its range block";
        for (long n = 1; n <= allocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            test::FillEveryKindDifferently(scene);
            const auto before = RepeatObjects();
            const long live = platform::LiveBlocks();
            platform::FailAllocationAt(n);
            read = 99;
            EXPECT_EQ(TTRLoadLastProcessing(file.c_str(), &read), TTR_FILE_READ);
            EXPECT_EQ(read, kind) << "the header was accepted";
            platform::FailAllocationAt(n);
            EXPECT_EQ(TTRSetPresetFile(file.c_str()), TTR_FILE_READ);
            platform::FailAllocationAt(0);
            EXPECT_EQ(platform::LiveBlocks(), live);
            EXPECT_EQ(RepeatObjects(), before);
            std::vector<uint8_t> bitmap = test::MakeBitmap(5, 3);
            EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_NO_PRESET) << "no preset is left loaded";
        }
    }
}

// Applying a preset runs a repetition on the host's bitmap: a failure there
// gives 2 and leaves the preset loaded.
TEST_F(FaultInjection, ApplyingAPreset) {
    test::TempDir dir;
    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        const std::string file = dir.File("kind" + std::to_string(kind));
        ASSERT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_OK);
        ASSERT_EQ(TTRSetPresetFile(file.c_str()), TTR_OK);
        std::vector<uint8_t> bitmap = test::MakeBitmap(9, 6);
        int32_t fine = -1;
        const long allocations = AllocationsOf([&] { fine = test::ApplyPresetTo(bitmap); });
        ASSERT_EQ(fine, TTR_OK);
        if (kind != 0) {
            EXPECT_GT(allocations, 0) << "the colour search asks for memory";
        }
        for (long n = 1; n <= allocations; ++n) {
            const long live = platform::LiveBlocks();
            platform::FailAllocationAt(n);
            EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_NO_MEMORY);
            platform::FailAllocationAt(0);
            EXPECT_EQ(platform::LiveBlocks(), live);
        }
        EXPECT_EQ(test::ApplyPresetTo(bitmap), TTR_OK) << "the preset is still loaded";
    }
}

// A save that cannot get what it needs for the new file reports 5 and leaves
// the file it would have replaced as it was.
TEST_F(FaultInjection, SavingAFile) {
    test::TempDir dir;
    const std::string file = dir.File("saved.hvp");
    for (uint32_t kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        test::WriteFileBytes(file, Bytes(64, 0x5A));
        const long allocations = AllocationsOf([&] { TTRSaveLastProcessing(file.c_str(), kind); });
        ASSERT_GT(allocations, 0);
        for (long n = 1; n <= allocations; ++n) {
            test::WriteFileBytes(file, Bytes(64, 0x5A));
            platform::FailAllocationAt(n);
            EXPECT_EQ(TTRSaveLastProcessing(file.c_str(), kind), TTR_FILE_WRITE);
            platform::FailAllocationAt(0);
            EXPECT_EQ(test::ReadFileBytes(file), Bytes(64, 0x5A));
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"saved.hvp"});
        }
    }
}

}  // namespace
}  // namespace tintora
