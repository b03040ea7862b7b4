#include "layers/RatioTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <vector>

#include "support/TestImages.h"

namespace tintora {
namespace {

TEST(RatioTable, Values) {
    // The last four are quotients near a half, where a quotient formed in
    // double rounds the other way (57, 118, 30, 127).
    const struct {
        int a, b, expected;
    } cases[] = {{1, 8, 12},   {3, 8, 38},      {255, 0, 25500}, {0, 0, 0},    {200, 100, 200},
                 {1, 0, 100},  {255, 255, 100}, {1, 255, 0},     {2, 255, 1},  {5, 40, 12},
                 {23, 40, 58}, {47, 40, 117},   {59, 200, 29},   {51, 40, 128}};
    for (const auto &c : cases) EXPECT_EQ(RatioTable[c.a][c.b], c.expected) << c.a << " / " << c.b;
    for (int a = 0; a < 256; ++a)
        ASSERT_EQ(RatioTable[a][0], RatioTable[a][1]) << "divisor 0 counts as 1, " << a;
}

// The table made at load is the same whatever rounding mode the host had set
// before loading the library.
TEST(RatioTable, BuiltInTheEnginesEnvironment) {
    std::vector<uint16_t> expected(&RatioTable[0][0], &RatioTable[0][0] + 256 * 256);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        const int before = std::fegetround();
        ASSERT_EQ(std::fesetround(mode), 0);
        test::ResetLibraryState();
        std::fesetround(before);
        EXPECT_EQ(RatioTable[1][3], 33) << mode;
        EXPECT_EQ(RatioTable[2][3], 67) << mode;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &RatioTable[0][0])) << mode;
    }
}

}  // namespace
}  // namespace tintora
