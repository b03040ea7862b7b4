/*
 * Runs colour correction through the exported calls: the operation, its preview and its
 * repetition. A successful operation writes the destination and stores its tables, points and
 * gamma in the object that ColorCorrectionRepeat returns; a repetition reads that object, and a
 * preview leaves it alone. The tests therefore follow both the pixels and the stored state, above
 * all after refusals, cancellations and failed allocations. The literal results are 0 for success,
 * 1 for a refused request, 2 for no memory, 3 for cancelled and 4 for nothing stored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "process/ProcessUnit.h"
#include "repeat/RepeatUnit.h"
#include "support/BuiltInEngine.h"
#include "support/LeakCheck.h"
#include "support/Regions.h"
#include "support/Requests.h"
#include "support/TestImages.h"
#include "tables/MathProcs.h"
#include "tintora.h"

namespace tintora {
namespace {

using test::ProgressLog;
using test::StretchParams;
using test::TestImage;

// A 16 × 6 image of gray levels 20..220 whose 5th darkest and brightest
// pixels are 20 and 220.
TestImage StretchImage(int bpp = 3, int orientation = 0) {
    TestImage img(16, 6, bpp, orientation);
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x)
            img.Set(x, y, FilledPixel(static_cast<uint8_t>(20 + (x * 6 + y) * 200 / 95)));
    // Row 0 gets five pixels of 20 and row 5 five of 220, so the fifth pixel from either end of
    // the sorted levels is exactly 20 or 220.
    for (int32_t x = 0; x < 5; ++x) {
        img.Set(x, 0, FilledPixel(20));
        img.Set(x, 5, FilledPixel(220));
    }
    return img;
}

// Expected value of the plain stretch, the straight line through (20, 0) and (220, 255). For 100
// it gives (100 - 20) * 255 / 200 = 102. Gamma is not included.
uint8_t Stretched(uint8_t v) {
    TLevelTable t;
    LinearLevelMap(20, 0, 220, 255, t);
    return t[v];
}

// StoreInversion has to run before ExpectInversionKept, which compares the library's stored tables
// with the snapshot in stored_. Without it the snapshot is all zeros.
class ColorCorrection : public test::LeakCheckedTest {
protected:
    // Stores a first correction whose tables are recognisable: inversion
    // through a white target 0 and a black target 255.
    void StoreInversion() {
        // The measured levels 20 and 220 are sent to 255 and 0, so the tables fall where those of
        // a normal stretch rise, and an unwanted overwrite is noticed. A failed assertion returns
        // from this helper but does not stop the calling test.
        TestImage img = StretchImage();
        std::vector<uint8_t> dest(img.Bytes.size());
        TCorrectionParams p = StretchParams(img.Info(), dest.data());
        p.WhiteTarget = FilledPixel(0);
        p.BlackTarget = FilledPixel(255);
        p.Gamma = 1.5;
        ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0);
        // A copy, so later changes to the library's object cannot alter what it is compared with.
        stored_ = ColorCorrectionRepeat().Tables;
    }
    void ExpectInversionKept(const std::string &name) {
        // Availability, tables and gamma are checked together, because a call that fails halfway
        // could have replaced one of them alone.
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(ioColorCorrection), -1) << name;
        EXPECT_EQ(0, std::memcmp(&ColorCorrectionRepeat().Tables, &stored_, sizeof stored_)) << name;
        EXPECT_EQ(ColorCorrectionRepeat().Gamma, 1.5) << name;
    }

    TCorrectionTables stored_{};
};

// End to end: a gray ramp and a colour area of level 64 sent to 128 give the
// Bezier curve through (0,0), (64,128), (255,255) on the ramp itself.
TEST_F(ColorCorrection, RampThroughTheExports) {
    // The area covers column 64 of the ramp over its full height, so its mean is exactly 64. The
    // ramp holds each level in the column of the same number, which lets the checks read the tone
    // curve straight from the destination.
    TestImage img(256, 4, 3, 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 256; ++x) img.Set(x, y, FilledPixel(static_cast<uint8_t>(x)));
    TestImage dest(256, 4, 3, 0);
    const TReferenceArea area{64, 0, 65, 4, 0, 3, 0};
    TCorrectionParams p{};
    p.Size = 96;
    p.Image = img.Info();
    p.DestBits = dest.Bytes.data();
    p.Areas = &area;
    p.AreaCount = 1;
    p.MidTarget = FilledPixel(128);
    p.MidTargetMode = 1;
    p.Gamma = 1.0;
    ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0);
    // Pinned table values of the curve, starting at level 0 here and at level 60 in the next
    // array. Level 64 is entry 4 there and comes out as 129, one above the node, so these are
    // results to compare exactly and not the nodes themselves.
    const int head[] = {2, 4, 6, 9, 11, 14};
    const int middle[] = {123, 125, 126, 127, 129, 130, 131, 132, 133, 135};
    for (int32_t y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(dest.Get(x, y).Bytes[c], head[x]) << "level " << x;
        for (int x = 60; x < 70; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(dest.Get(x, y).Bytes[c], middle[x - 60]) << "level " << x;
        EXPECT_EQ(dest.Get(255, y).Bytes[0], 255);
    }
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(ioColorCorrection), -1);
    EXPECT_EQ(ColorCorrectionRepeat().Points.Kind, 7);
    EXPECT_EQ(ColorCorrectionRepeat().Points.MidTarget.Bytes[0], 128);
}

TEST_F(ColorCorrection, SuccessStoresTablesPointsAndGamma) {
    for (int bpp : {3, 4}) {
        // Clears what the 24-bit round stored, so the 32-bit round cannot pass on old data.
        test::ResetLibraryState();
        TestImage img = StretchImage(bpp);
        TestImage dest(img.Width, img.Height, bpp, 0);
        TCorrectionParams p = StretchParams(img.Info(), dest.Bytes.data());
        p.Gamma = 1.5;
        ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0);
        const TRepeatColorCorrection &r = ColorCorrectionRepeat();
        EXPECT_EQ(TTRIsRepeatedOperationAvailable(ioColorCorrection), -1) << "exactly -1, bpp " << bpp;
        EXPECT_EQ(r.Available, -1);
        EXPECT_EQ(r.Gamma, 1.5);
        EXPECT_EQ(r.Points.Kind, 5);
        EXPECT_EQ(r.Points.BlackMeasured.Bytes[0], 20);
        EXPECT_EQ(r.Points.WhiteMeasured.Bytes[0], 220);
        // The stored tables equal the plain stretch although gamma is 1.5: gamma is kept beside
        // the tables and not worked into them. The fourth table is compared in the 32-bit round
        // only.
        for (int c = 0; c < bpp; ++c)
            for (int v : {20, 100, 220}) EXPECT_EQ(r.Tables.Table[c][v], Stretched(static_cast<uint8_t>(v)));
        // A stored colour correction must not make the other operation kinds look repeatable.
        for (int k = 1; k < 6; ++k) EXPECT_EQ(TTRIsRepeatedOperationAvailable(static_cast<uint32_t>(k)), 0);

        // The stored processing travels as a block: kind, tables, points, gamma.
        ASSERT_EQ(TTRGetLastProcessing(ioColorCorrection, nullptr, 0), 1062);
        // The call above, without a buffer, answers the size needed: 4 bytes of kind, 1024 of
        // tables, 26 of points and 8 of gamma make 1062.
        std::vector<uint8_t> block(1062);
        ASSERT_EQ(TTRGetLastProcessing(ioColorCorrection, block.data(), 1062), 1062);
        EXPECT_EQ(0, std::memcmp(block.data() + 4, &r.Tables, 1024));
        EXPECT_EQ(0, std::memcmp(block.data() + 4 + 1024, &r.Points, 26));
        double gamma = 0.0;
        // Gamma starts at byte 1054, which is not a multiple of 8, so it is copied out and not
        // read through a double pointer.
        std::memcpy(&gamma, block.data() + 4 + 1050, 8);
        EXPECT_EQ(gamma, 1.5);
    }
}

// Only the area's rectangle and region are corrected; everything else is an
// exact copy of the source.
TEST_F(ColorCorrection, AreaConfinesTheCorrection) {
    // Together with the rectangle {2, 0, 7, 6} this leaves columns 4 to 6 of rows 1 and 2, since a
    // pixel must lie in both.
    test::Region diagonal = test::Region::Rect(4, 1, 9, 3);
    struct Case {
        const char *name;
        TClipArea area;
        bool (*inside)(int32_t x, int32_t y);
    };
    // The predicates state the expected area independently of the library's clipping. An empty
    // rectangle is not an error: the call succeeds and the image is copied unchanged.
    const Case cases[] = {
        {"left half, no region", {0, 0, 8, 6, nullptr}, [](int32_t x, int32_t) { return x < 8; }},
        {"rectangle and region",
         {2, 0, 7, 6, diagonal.Handle()},
         [](int32_t x, int32_t y) { return x >= 4 && x < 7 && y >= 1 && y < 3; }},
        {"rectangle beyond the image",
         {12, 4, 99, 99, nullptr},
         [](int32_t x, int32_t y) { return x >= 12 && y >= 4; }},
        {"empty rectangle", {5, 5, 5, 9, nullptr}, [](int32_t, int32_t) { return false; }},
    };
    for (int orientation : {0, 1})
        for (const auto &c : cases) {
            TestImage img = StretchImage(3, orientation);
            std::mt19937 rng(11);
            TestImage dest(img.Width, img.Height, 3, orientation);
            // Random contents show that pixels outside the area are really copied from the source
            // and not just left alone. The fixed seed keeps a failure repeatable.
            dest.FillRandom(rng);
            TCorrectionParams p = StretchParams(img.Info(), dest.Bytes.data());
            p.Area = &c.area;
            ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0) << c.name;
            for (int32_t y = 0; y < img.Height; ++y)
                for (int32_t x = 0; x < img.Width; ++x) {
                    const uint8_t v = img.Get(x, y).Bytes[0];
                    const uint8_t want = c.inside(x, y) ? Stretched(v) : v;
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(dest.Get(x, y).Bytes[k], want)
                            << c.name << " orientation " << orientation << " pixel " << x << "," << y;
                }
        }
}

TEST_F(ColorCorrection, InPlace) {
    TestImage img = StretchImage(4, 1);
    const TestImage original = img;
    // Source and destination are the same bytes, so the levels to compare with have to be saved
    // beforehand. A pixel corrected twice or read after being written would miss its expected
    // value.
    TCorrectionParams p = StretchParams(img.Info(), img.Bytes.data());
    ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0);
    TestImage before = original;
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x)
            ASSERT_EQ(img.Get(x, y).Bytes[1], Stretched(before.Get(x, y).Bytes[1])) << x << "," << y;
}

TEST_F(ColorCorrection, ProgressAndCancellationKeepThePreviousCorrection) {
    StoreInversion();
    // A row is written before its progress call, so cancelling at call n leaves n corrected rows.
    // Cancelling at the sixth call finds the image complete, yet the result is 3 and nothing is
    // stored.
    struct Case {
        const char *name;
        int cancelAt;
        bool withArea;
        int rowsWritten;
    };
    const Case cases[] = {
        {"second call", 2, false, 2},
        {"last row", 6, false, 6},
        {"second call with an area", 2, true, 2},
    };
    for (const auto &c : cases) {
        TestImage img = StretchImage(3, 0);
        TestImage dest(img.Width, img.Height, 3, 0);
        TCorrectionParams p = StretchParams(img.Info(), dest.Bytes.data());
        // Covers the whole image, so the path with an area must give the same rows as the one
        // without.
        const TClipArea all{0, 0, 16, 6, nullptr};
        if (c.withArea) p.Area = &all;
        ProgressLog::Reset(c.cancelAt);
        EXPECT_EQ(TTRDoImageOperation(ioColorCorrection, &p, &ProgressLog::Callback), 3) << c.name;
        EXPECT_EQ(static_cast<int>(ProgressLog::Values.size()), c.cancelAt) << c.name;
        for (int32_t y = 0; y < img.Height; ++y) {
            // Column 15 starts at level 209 and rises, so its stretched values are well above the
            // 0 expected in rows that were not reached.
            const uint8_t want = y < c.rowsWritten ? Stretched(img.Get(15, y).Bytes[0]) : 0;
            EXPECT_EQ(dest.Get(15, y).Bytes[0], want) << c.name << " row " << y;
        }
        ExpectInversionKept(c.name);
    }
    // Six rows: progress after each one.
    TestImage img = StretchImage();
    TestImage dest(img.Width, img.Height, 3, 0);
    TCorrectionParams p = StretchParams(img.Info(), dest.Bytes.data());
    ProgressLog::Reset();
    ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, &ProgressLog::Callback), 0);
    ASSERT_EQ(ProgressLog::Values.size(), 6u);
    // Progress is the share of finished rows, 1/6 after the first, and ends at exactly 1.
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(ProgressLog::Values[i], (i + 1) / 6.0);
    EXPECT_EQ(ProgressLog::Values.back(), 1.0);
}

TEST_F(ColorCorrection, RefusedRequestsWriteNothingAndKeepThePreviousCorrection) {
    StoreInversion();
    struct Case {
        const char *name;
        void (*spoil)(TCorrectionParams &);
        int32_t status;
    };
    // Each entry spoils one field of an otherwise valid request, so the refusal can be traced to
    // that field.
    const Case cases[] = {
        {"nil bits", [](TCorrectionParams &p) { p.Image.Bits = nullptr; }, 1},
        {"nil destination", [](TCorrectionParams &p) { p.DestBits = nullptr; }, 1},
        {"2 bytes per pixel", [](TCorrectionParams &p) { p.Image.BytesPerPixel = 2; }, 1},
        {"5 bytes per pixel", [](TCorrectionParams &p) { p.Image.BytesPerPixel = 5; }, 1},
        {"width 0", [](TCorrectionParams &p) { p.Image.Width = 0; }, 1},
        {"height -4", [](TCorrectionParams &p) { p.Image.Height = -4; }, 1},
    };
    for (const auto &c : cases) {
        TestImage img = StretchImage();
        // A known fill makes a single written byte visible. The refusal has to come before the
        // first pixel and before the first progress call.
        std::vector<uint8_t> dest(img.Bytes.size(), 0x5A);
        TCorrectionParams p = StretchParams(img.Info(), dest.data());
        c.spoil(p);
        ProgressLog::Reset();
        EXPECT_EQ(TTRDoImageOperation(ioColorCorrection, &p, &ProgressLog::Callback), c.status) << c.name;
        EXPECT_EQ(dest, std::vector<uint8_t>(img.Bytes.size(), 0x5A)) << c.name;
        EXPECT_TRUE(ProgressLog::Values.empty()) << c.name;
        ExpectInversionKept(c.name);
    }
}

TEST_F(ColorCorrection, MaskAllocationFailure) {
    StoreInversion();
    TestImage img = StretchImage();
    std::vector<uint8_t> dest(img.Bytes.size(), 0x5A);
    TCorrectionParams p = StretchParams(img.Info(), dest.data());
    // The area makes the call allocate a mask, and that is the allocation made to fail.
    const TClipArea area{0, 0, 8, 6, nullptr};
    p.Area = &area;
    // Armed after StoreInversion, which must succeed for there to be a correction to keep. The
    // destination must stay untouched because the mask is needed before writing starts.
    platform::FailAllocationAt(1);
    EXPECT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 2);
    EXPECT_EQ(dest, std::vector<uint8_t>(img.Bytes.size(), 0x5A));
    ExpectInversionKept("mask allocation");

    // The repetition allocates its own mask, so the failure is armed again for it.
    TRepeatParams r{36, img.Info(), dest.data(), &area};
    platform::FailAllocationAt(1);
    EXPECT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &r, nullptr), 2);
    EXPECT_EQ(dest, std::vector<uint8_t>(img.Bytes.size(), 0x5A));
}

// A gray area whose mean lies above the white level: the operation applies
// the tables it has and succeeds, the preview refuses and writes nothing.
TEST_F(ColorCorrection, PreviewRefusesWhereTheOperationProceeds) {
    TestImage img = StretchImage();
    // The other pixels are at most 220, so the one-pixel area here has a mean above the level
    // measured in row 0.
    img.Set(15, 3, FilledPixel(250));
    const std::vector<TReferenceArea> areas = {{0, 0, 16, 1, 0, 0, 0}, {15, 3, 16, 4, 0, 2, 0}};
    std::vector<uint8_t> opDest(img.Bytes.size(), 0x5A), previewDest(img.Bytes.size(), 0x5A);
    TCorrectionParams p = StretchParams(img.Info(), opDest.data());
    p.AutoDetect = 0;
    p.Areas = areas.data();
    p.AreaCount = 2;
    EXPECT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0);
    EXPECT_NE(opDest, std::vector<uint8_t>(img.Bytes.size(), 0x5A));
    // The operation has just stored its tables. Without the reset, the final check could not tell
    // whether the preview stored something.
    test::ResetLibraryState();

    TPreviewParams v = test::PreviewOf(p);
    // Separate destinations keep the operation's pixels from hiding a write by the preview.
    v.DestBits = previewDest.data();
    EXPECT_EQ(TTRDoImageOperationPreview(ioColorCorrection, &v), 1);
    EXPECT_EQ(previewDest, std::vector<uint8_t>(img.Bytes.size(), 0x5A));
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(ioColorCorrection), 0);
}

// The preview measures one image and corrects another, leaving the repeat
// object alone; a bad analysis image is refused first.
TEST_F(ColorCorrection, PreviewAppliesTheAnalysisOfAnotherImage) {
    StoreInversion();
    // The tables come from this 24-bit image with levels 20 to 220, whereas the shown image has
    // another size, depth and orientation. Level 100 becomes 102 and level 140 becomes 153,
    // although the shown image has a single colour and could not give these levels itself.
    TestImage analysed = StretchImage();
    TestImage shown(5, 3, 4, 1);
    shown.Fill(PixelBytes(100, 120, 140, 220));
    TestImage dest(5, 3, 4, 1);
    TPreviewParams v{};
    v.Size = 120;
    v.AnalysisImage = analysed.Info();
    v.Image = shown.Info();
    v.DestBits = dest.Bytes.data();
    v.AutoDetect = 1;
    v.WhiteMode = 1;
    v.BlackMode = 1;
    v.WhiteTarget = FilledPixel(255);
    v.WhiteTargetMode = 1;
    v.BlackTargetMode = 1;
    v.Gamma = 1.0;
    // The preview does not apply this area: pixels beyond (0, 0) are expected to be corrected too.
    const TClipArea ignored{0, 0, 1, 1, nullptr};
    v.Area = &ignored;
    ASSERT_EQ(TTRDoImageOperationPreview(ioColorCorrection, &v), 0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const TPixelBytes got = dest.Get(x, y);
            EXPECT_EQ(got.Bytes[0], Stretched(100));
            EXPECT_EQ(got.Bytes[2], Stretched(140));
            EXPECT_EQ(got.Bytes[3], 220) << "no fourth table built from a 24-bit analysis: identity";
        }
    ExpectInversionKept("preview");

    std::vector<uint8_t> before = dest.Bytes;
    // The two images are spoiled one at a time, with the first restored in between, so both are
    // shown to be checked. The destination must keep the pixels of the successful preview.
    v.AnalysisImage.BytesPerPixel = 2;
    EXPECT_EQ(TTRDoImageOperationPreview(ioColorCorrection, &v), 1);
    v.AnalysisImage = analysed.Info();
    v.Image.Width = 0;
    EXPECT_EQ(TTRDoImageOperationPreview(ioColorCorrection, &v), 1);
    EXPECT_EQ(dest.Bytes, before);
}

TEST_F(ColorCorrection, RepetitionUsesItsOwnArea) {
    TRepeatParams r{};
    TestImage other(10, 4, 3, 1);
    other.Fill(FilledPixel(120));
    TestImage dest(10, 4, 3, 1);
    r.Size = 36;
    r.Image = other.Info();
    r.DestBits = dest.Bytes.data();
    // The request itself is valid, so the result 4 comes from the empty store and not from its
    // arguments.
    EXPECT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &r, nullptr), 4) << "nothing stored yet";

    // Stored from an operation confined to an area; repeated on a whole image.
    TestImage img = StretchImage();
    std::vector<uint8_t> first(img.Bytes.size());
    TCorrectionParams p = StretchParams(img.Info(), first.data());
    p.Gamma = 1.5;
    // Confines the stored operation to one pixel. The repetition takes its area from its own
    // request, so this one must not carry over to the larger image.
    const TClipArea corner{0, 0, 1, 1, nullptr};
    p.Area = &corner;
    ASSERT_EQ(TTRDoImageOperation(ioColorCorrection, &p, nullptr), 0);

    // The expected pixel: stretched tables, then the gamma step of 1.5.
    TestImage one(1, 1, 3, 1);
    one.Set(0, 0, FilledPixel(120));
    TestImage oneDest(1, 1, 3, 1);
    TRepeatParams single{36, one.Info(), oneDest.Bytes.data(), nullptr};
    // A one-pixel repetition supplies the reference value, because Stretched leaves out the gamma
    // step that a repetition applies after the tables.
    ASSERT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &single, nullptr), 0);
    const uint8_t corrected = oneDest.Get(0, 0).Bytes[0];
    EXPECT_GT(corrected, Stretched(120)) << "gamma 1.5 brightens";

    ProgressLog::Reset();
    ASSERT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &r, &ProgressLog::Callback), 0);
    EXPECT_EQ(ProgressLog::Values.size(), 4u);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(dest.Get(x, y).Bytes[1], corrected) << x << "," << y;

    // And confined to its own area and region.
    test::Region region = test::Region::Rect(0, 0, 3, 2);
    // Rectangle and region meet in three columns and two rows, so the remaining 34 of the 40
    // pixels must keep the source level 120.
    const TClipArea left{0, 0, 5, 4, region.Handle()};
    r.Area = &left;
    // Clears the previous result, so the 120 expected outside the region has to be copied again by
    // this call.
    dest.Fill(FilledPixel(0));
    ASSERT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &r, nullptr), 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(dest.Get(x, y).Bytes[2], (x < 3 && y < 2) ? corrected : 120) << x << "," << y;

    // Works on copies, so each refused request has one bad field. The stored correction must still
    // be available after both refusals.
    TRepeatParams bad = r;
    bad.Image.BytesPerPixel = 1;
    EXPECT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &bad, nullptr), 1);
    bad = r;
    bad.DestBits = nullptr;
    EXPECT_EQ(TTRDoRepeatedImageOperation(ioColorCorrection, &bad, nullptr), 1);
    EXPECT_EQ(TTRIsRepeatedOperationAvailable(ioColorCorrection), -1);
}

}  // namespace
}  // namespace tintora
