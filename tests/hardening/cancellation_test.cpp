// A progress callback that cancels after any row: every operation and
// repetition stops there with status 3, asks no further question, keeps no
// block and leaves the repeat objects as they were.
#include <gtest/gtest.h>

#include <string>

#include "hardening/HardeningCalls.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::RepeatObjects;

class Cancellation : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetLibraryState();
        platform::FailAllocationAt(0);
    }
    void TearDown() override { test::ResetLibraryState(); }
};

TEST_F(Cancellation, AtEveryRowOfEveryCall) {
    for (const test::ImageCall &c : test::ImageCalls()) {
        if (!c.Progress) continue;
        SCOPED_TRACE(c.Name);
        test::Scene scene;
        test::FillEveryKindDifferently(scene);
        ProgressLog::Reset();
        ASSERT_EQ(c.Run(scene, &ProgressLog::Callback), TTR_OK);
        const auto rows = static_cast<int>(ProgressLog::Values.size());
        ASSERT_GT(rows, 0);
        for (int row = 1; row <= rows; ++row) {
            SCOPED_TRACE("cancelled at report " + std::to_string(row));
            test::FillEveryKindDifferently(scene);
            const auto before = RepeatObjects();
            const long live = platform::LiveBlocks();
            ProgressLog::Reset(row);
            EXPECT_EQ(c.Run(scene, &ProgressLog::Callback), TTR_CANCELLED);
            EXPECT_EQ(ProgressLog::Values.size(), static_cast<size_t>(row))
                << "no report after the cancelling one";
            EXPECT_EQ(platform::LiveBlocks(), live);
            EXPECT_EQ(RepeatObjects(), before);
        }
    }
}

}  // namespace
}  // namespace tintora
