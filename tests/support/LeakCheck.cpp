/*
 * Compares the library's count of live blocks before and after each test, allowing for the range
 * blocks that the repeat objects still hold when the test ends.
 */
#include "support/LeakCheck.h"

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "repeat/RepeatUnit.h"
#include "support/BuiltInEngine.h"
#include "support/TestImages.h"

namespace tintora::test {

long RangeBlocksHeld() {
    long held = 0;
    for (uint32_t kind = 0; kind < kRepeatKinds; ++kind) {
        const TRepeatBase *obj = RepeatObject(kind);
        const TRangeBlock *ranges = nullptr;
        if (const auto *layer = dynamic_cast<const TRepeatLayerCorrection *>(obj)) ranges = &layer->Ranges;
        if (const auto *layer = dynamic_cast<const TRepeatLayerRanges *>(obj)) ranges = &layer->Ranges;
        if (ranges != nullptr && ranges->Ranges != nullptr) ++held;
    }
    return held;
}

void LeakCheckedTest::SetUp() {
    // The reset must come before the count is taken, so that the baseline belongs to a reloaded
    // library and not to whatever the previous test left.
    ResetLibraryState();
    platform::FailAllocationAt(0);
    blocksBefore_ = platform::LiveBlocks();
}

void LeakCheckedTest::TearDown() {
    platform::FailAllocationAt(0);
    EXPECT_EQ(platform::LiveBlocks(), blocksBefore_ + RangeBlocksHeld()) << "only the stored ranges stay";
}

}  // namespace tintora::test
