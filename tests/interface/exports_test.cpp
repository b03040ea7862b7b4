// The exports as a host sees them right after loading, and their argument checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "support/TestImages.h"
#include "tintora.h"

namespace tintora {
namespace {

// Every test resets the library first, since the curve and the stored processings outlive a single
// call: a curve set by one test would otherwise show up where another expects the starting one.
class ExportsAfterLoad : public ::testing::Test {
protected:
    void SetUp() override { test::ResetLibraryState(); }
};

// Kinds 0 to 5 are known but have no earlier operation to draw on, so they give
// TTR_NOTHING_STORED, while 6 is refused as an argument. The availability query has no error
// status and answers 0 for both cases.
TEST_F(ExportsAfterLoad, NothingIsAvailable) {
    for (uint32_t kind = 0; kind <= 7; ++kind) EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), 0) << kind;
    TRepeatParams params{};
    // The record is all zero, yet the answer is not TTR_BAD_ARGUMENT: a missing processing is
    // reported ahead of any fault in the record's fields.
    for (uint32_t kind = 0; kind <= 5; ++kind)
        EXPECT_EQ(TTRDoRepeatedImageOperation(kind, &params, nullptr), TTR_NOTHING_STORED) << kind;
    EXPECT_EQ(TTRDoRepeatedImageOperation(6, &params, nullptr), TTR_BAD_ARGUMENT);
    for (uint32_t kind = 0; kind <= 5; ++kind) {
        EXPECT_EQ(TTRGetLastProcessing(kind, nullptr, 0), 0) << kind;
        uint8_t buffer[2000];
        EXPECT_EQ(TTRGetLastProcessing(kind, buffer, sizeof buffer), 0) << kind;
        EXPECT_EQ(TTRSaveLastProcessing("never-written.preset", kind), TTR_NOTHING_STORED) << kind;
    }
    EXPECT_EQ(TTRSaveLastProcessing("never-written.preset", 6), TTR_BAD_ARGUMENT);
}

TEST_F(ExportsAfterLoad, CurveStartsAsBezierAndRoundTripsAllBytes) {
    // Both fields start with values other than the expected ones, so a call that writes nothing
    // fails the checks.
    TCurveSetting s{77, 1.0f};
    TTRGetCurve(&s);
    EXPECT_EQ(s.CurveType, 1u);
    EXPECT_EQ(s.Param, 0.0f);
    // The bytes form a type of 9 and arbitrary parameter bits, so the setter must store them
    // without checking or converting. Comparing with memcmp also catches changes that a float
    // comparison could miss.
    const uint8_t pattern[8] = {9, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    TCurveSetting in;
    std::memcpy(&in, pattern, 8);
    TTRSetCurve(&in);
    TCurveSetting out;
    std::memset(&out, 0, sizeof out);
    TTRGetCurve(&out);
    EXPECT_EQ(0, std::memcmp(&out, pattern, 8));
    TTRSetCurve(nullptr);  // ignored
    TTRGetCurve(nullptr);
}

TEST_F(ExportsAfterLoad, NilRecordsAndUnknownKindsGiveOne) {
    for (uint32_t kind = 0; kind <= 7; ++kind)
        EXPECT_EQ(TTRDoImageOperation(kind, nullptr, nullptr), TTR_BAD_ARGUMENT) << kind;
    TCorrectionParams params{};
    EXPECT_EQ(TTRDoImageOperation(7, &params, nullptr), TTR_BAD_ARGUMENT);
    // Nothing is stored for kind 0 here, so this also shows that the null check comes before the
    // stored-processing check.
    EXPECT_EQ(TTRDoRepeatedImageOperation(0, nullptr, nullptr), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTRExtractImageColor(nullptr), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTRExtractImageRegionsColor(nullptr), TTR_BAD_ARGUMENT);
    EXPECT_EQ(TTRDoImageOperationPreview(0, nullptr), TTR_BAD_ARGUMENT);
    TPreviewParams preview{};
    EXPECT_EQ(TTRDoImageOperationPreview(2, &preview), TTR_BAD_ARGUMENT);
    for (uint32_t kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(kind), 0) << "a refused call stores nothing";
}

// A block that is too short or null returns before Kind is written. One of 16 bytes gets its first
// four copied into Kind, 1234 becoming 9, and is refused only then, so a changed Kind does not
// mean success.
TEST_F(ExportsAfterLoad, SetLastProcessingChecksSizeBeforeKind) {
    uint32_t kind = 1234;
    uint8_t block[16] = {9, 0, 0, 0};
    EXPECT_EQ(TTRSetLastProcessing(&kind, block, 4), 0);
    EXPECT_EQ(kind, 1234u) << "Size 4 leaves Kind untouched";
    EXPECT_EQ(TTRSetLastProcessing(&kind, nullptr, 16), 0);
    EXPECT_EQ(kind, 1234u);
    EXPECT_EQ(TTRSetLastProcessing(&kind, block, 16), 0);
    EXPECT_EQ(kind, 9u) << "the kind is copied before it is looked at";
}

// Even a null argument gives TTR_NO_PRESET: the missing preset is reported first.
TEST_F(ExportsAfterLoad, PresetNeedsALoadedPreset) {
    EXPECT_EQ(TTRApplyPresetCorrection(nullptr), TTR_NO_PRESET);
}

TEST_F(ExportsAfterLoad, DecryptionKeyChangesNothing) {
    int key = 0;
    SetDecryptionKey(&key);
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(0), 0);
    TCurveSetting s{};
    TTRGetCurve(&s);
    EXPECT_EQ(s.CurveType, 1u);
    SetDecryptionKey(nullptr);
}

// The version a host reads at run time is the one the library was built as,
// and the same static string on every call.
TEST_F(ExportsAfterLoad, LibraryVersionIsTheBuildsVersion) {
    const char *version = TTRGetLibraryVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, TINTORA_VERSION_STRING);
    // On char pointers EXPECT_EQ compares addresses, not text.
    EXPECT_EQ(TTRGetLibraryVersion(), version);
}

// Every status a call gives has a text of its own, the same static string on
// every call; any other value reads as unknown.
TEST_F(ExportsAfterLoad, EveryStatusHasItsOwnText) {
    const int32_t statuses[] = {TTR_OK,        TTR_BAD_ARGUMENT,   TTR_NO_MEMORY,
                                TTR_CANCELLED, TTR_NOTHING_STORED, TTR_FILE_WRITE,
                                TTR_FILE_READ, TTR_FILE_FORMAT,    TTR_NO_PRESET};
    std::set<std::string> texts;
    for (int32_t status : statuses) {
        const char *text = TTRGetStatusText(status);
        ASSERT_NE(text, nullptr) << "status " << status;
        EXPECT_GT(std::strlen(text), 0u) << "status " << status;
        EXPECT_NE(std::string(text), "unknown status") << "status " << status;
        EXPECT_EQ(TTRGetStatusText(status), text) << "status " << status;
        // The set holds std::string copies, so two statuses with equal text clash even if their
        // pointers differ.
        EXPECT_TRUE(texts.insert(text).second) << "status " << status << " shares the text '" << text << "'";
    }
    EXPECT_STREQ(TTRGetStatusText(TTR_NO_MEMORY), "out of memory");
    // The extremes catch a lookup that checks only one end of its range. A new status with the
    // value 9 would have to move from here to the list above.
    for (int32_t other : {-1, 9, INT32_MIN, INT32_MAX}) {
        EXPECT_STREQ(TTRGetStatusText(other), "unknown status") << "value " << other;
    }
}

}  // namespace
}  // namespace tintora
