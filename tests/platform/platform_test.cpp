// The operating-system seam as every implementation must behave: global
// blocks and their accounting, files read and written through handles,
// files made beside a target and moved over it, region membership.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "repeat/TestFiles.h"
#include "support/Regions.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tintora::platform {
namespace {

TEST(PlatformBlocks, AllocationAndAccounting) {
    // Disarms a failure that an earlier test may have left set, before the count is taken.
    FailAllocationAt(0);
    const long live = LiveBlocks();
    // Neither a size of zero nor one of 2^63 bytes yields a block, and the refusals leave the
    // count alone.
    EXPECT_EQ(AllocBlock(0, false), nullptr);
    EXPECT_EQ(AllocBlock(uint64_t{1} << 63, true), nullptr);
    EXPECT_EQ(LiveBlocks(), live);

    auto *block = static_cast<uint8_t *>(AllocBlock(5000, true));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LiveBlocks(), live + 1);
    EXPECT_TRUE(std::all_of(block, block + 5000, [](uint8_t b) { return b == 0; })) << "zero-filled";
    std::memset(block, 0x5A, 5000);
    void *plain = AllocBlock(64, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(LiveBlocks(), live + 2);
    FreeBlock(block);
    FreeBlock(plain);
    // Freeing null must not lower the count, or the comparison below would be off by one.
    FreeBlock(nullptr);
    EXPECT_EQ(LiveBlocks(), live);

    // The argument counts allocations from this call on: the first succeeds, the second returns
    // null and is not counted as live.
    FailAllocationAt(2);
    void *first = AllocBlock(16, false);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(AllocBlock(16, false), nullptr) << "the second allocation from now fails";
    EXPECT_EQ(LiveBlocks(), live + 1);
    FreeBlock(first);
    FailAllocationAt(0);
}

// Gives 1, 8, 15 and so on modulo 256. Neighbouring bytes differ, so shifted or repeated data
// shows up in a comparison.
std::vector<uint8_t> Numbered(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST(PlatformFiles, ReadsAndWritesReportBytesOrFailure) {
    test::TempDir dir;
    const std::string name = dir.File("data");
    const std::vector<uint8_t> bytes = Numbered(10);

    FileHandle out = FileCreate(name.c_str());
    ASSERT_NE(out, kBadFile);
    EXPECT_EQ(FileWrite(out, bytes.data(), 10), 10);
    // Writing nothing returns 0, which callers can tell from the -1 of a failure.
    EXPECT_EQ(FileWrite(out, bytes.data(), 0), 0);
    EXPECT_TRUE(FileClose(out));

    FileHandle in = FileOpenRead(name.c_str());
    ASSERT_NE(in, kBadFile);
    EXPECT_EQ(FileBytesLeft(in), 10);
    uint8_t buffer[100] = {};
    EXPECT_EQ(FileRead(in, buffer, 4), 4);
    EXPECT_EQ(FileBytesLeft(in), 6);
    EXPECT_EQ(FileRead(in, buffer + 4, 100), 6) << "fewer bytes at the end of the file";
    // At the end of the file a read returns 0, not -1, and leaves the buffer as it is for the
    // comparison that follows.
    EXPECT_EQ(FileRead(in, buffer, 1), 0);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), 10), 0);
    EXPECT_EQ(FileWrite(in, bytes.data(), 1), -1) << "a handle opened for reading cannot write";
    EXPECT_EQ(FileRead(in, buffer, -1), -1);
    EXPECT_TRUE(FileClose(in));

    // The file holds ten bytes at this point, so an empty result shows that opening it for
    // creation discarded them.
    out = FileCreate(name.c_str());
    ASSERT_NE(out, kBadFile);
    EXPECT_TRUE(FileClose(out));
    EXPECT_EQ(test::ReadFileBytes(name).size(), 0u) << "creating truncates";

    EXPECT_EQ(FileOpenRead(dir.File("missing").c_str()), kBadFile);
    EXPECT_EQ(FileCreate(dir.File("no such folder/file").c_str()), kBadFile);
    EXPECT_EQ(FileOpenRead(nullptr), kBadFile);
    EXPECT_EQ(FileRead(kBadFile, buffer, 1), -1);
    EXPECT_EQ(FileWrite(kBadFile, buffer, 1), -1);
    EXPECT_EQ(FileBytesLeft(kBadFile), -1);
    EXPECT_FALSE(FileClose(kBadFile));
}

// Covers the way a file is saved by replacement: write a new file in the target's folder, close
// it, then move it over the target.
TEST(PlatformFiles, FileBesideATargetReplacesIt) {
    test::TempDir dir;
    const std::string target = dir.File("target.hvp");
    test::WriteFileBytes(target, Numbered(3));

    std::string first, second;
    std::string replaced;
    // Both files exist at the same time, so the second call has to find a name that is still free.
    FileHandle a = FileCreateBeside(target.c_str(), first, replaced);
    FileHandle b = FileCreateBeside(target.c_str(), second, replaced);
    ASSERT_NE(a, kBadFile);
    ASSERT_NE(b, kBadFile);
    EXPECT_NE(first, second);
    EXPECT_EQ(replaced, target);
    EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(target).parent_path())
        << first << " lies beside " << target;
    EXPECT_LE(first.size(), target.size() + 2) << "a short name";
    const std::vector<uint8_t> fresh = Numbered(40);
    EXPECT_EQ(FileWrite(a, fresh.data(), 40), 40);
    // Closed before the move and the removal, because Windows can refuse either on a file that is
    // still open.
    EXPECT_TRUE(FileClose(a));
    EXPECT_TRUE(FileClose(b));

    EXPECT_TRUE(FileReplace(first.c_str(), target.c_str()));
    EXPECT_EQ(test::ReadFileBytes(target), fresh);
    FileRemove(second.c_str());
    // The first file has become the target and the second is removed, so neither temporary name
    // remains.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.hvp"});
    EXPECT_FALSE(FileReplace(second.c_str(), target.c_str())) << "the source is gone";

    std::string none;
    EXPECT_EQ(FileCreateBeside(dir.File("no such folder/x").c_str(), none, replaced), kBadFile);
}

TEST(PlatformRegions, MembershipOfARectangle) {
    const test::Region region = test::Region::Rect(2, 1, 5, 4);
    struct Case {
        int32_t X, Y;
        bool Inside;
    };
    // Left and top edges belong to the rectangle, right and bottom do not: (4, 3) is inside, while
    // (5, 3) and (4, 4) are outside.
    const Case cases[] = {{2, 1, true},  {4, 3, true},  {5, 3, false},  {4, 4, false},
                          {1, 2, false}, {3, 0, false}, {-1, -1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(RegionContains(region.Handle(), c.X, c.Y), c.Inside) << c.X << "," << c.Y;
    // A null handle contains no pixel here, whereas a null region in an area or sample means no
    // restriction.
    EXPECT_FALSE(RegionContains(nullptr, 0, 0));
    const test::Region inverted = test::Region::Rect(5, 4, 2, 1);
    EXPECT_FALSE(RegionContains(inverted.Handle(), 3, 2)) << "an inverted rectangle holds no pixel";
}

#if defined(_WIN32)
TEST(PlatformHostBlock, LocksAGlobalHandleAndReportsItsSize) {
    // A moveable block has a handle that is not its address, so it must be locked to be read.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 300);
    ASSERT_NE(h, nullptr);
    std::size_t available = 0;
    void *p = LockHostBlock(h, &available);
    ASSERT_NE(p, nullptr);
    // GlobalAlloc may round the size up, so the reported size can exceed the 300 requested.
    EXPECT_GE(available, 300u);
    // The lock count has to return to zero after the unlock, or the host's block would stay
    // pinned.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    UnlockHostBlock(h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    GlobalFree(h);
    EXPECT_EQ(LockHostBlock(nullptr, &available), nullptr);
}
#endif

}  // namespace
}  // namespace tintora::platform
