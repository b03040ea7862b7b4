// The fixture of the tests that count the library's global blocks: every
// test starts from a freshly loaded library with no allocation set to fail,
// and must leave no block behind but the colour ranges the repeat objects
// hold when it ends.
#pragma once

#include <gtest/gtest.h>

namespace tintora::test {

// Range blocks held by the six repeat objects.
long RangeBlocksHeld();

class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Global blocks held when the test began (after the library was reset).
    long blocksBefore_ = 0;
};

}  // namespace tintora::test
